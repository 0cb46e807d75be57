#pragma once

#include <wx/dialog.h>

// The about box: the application icon, the program's name with its version, a legal notice and OK.
class CAboutDlg : public wxDialog {
  public:
    explicit CAboutDlg(wxWindow* parent = nullptr);
};
