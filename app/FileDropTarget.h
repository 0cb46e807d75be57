#pragma once

#include <wx/dnd.h>

class CKXConverterDlg;

// Hands the files dropped on the main window to its OnDropFiles.
class CFileDropTarget : public wxFileDropTarget {
  public:
    explicit CFileDropTarget(CKXConverterDlg& dlg) : m_dlg(dlg) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

  private:
    CKXConverterDlg& m_dlg;
};
