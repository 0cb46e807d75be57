#pragma once

#include <wx/dialog.h>

class CKXConverterDlg;

// The about box: the application icon, the program's name with its version, a legal notice and OK. Its
// texts come from the main window's language file (section "About Dialog"); without a main window they
// are empty.
class CAboutDlg : public wxDialog {
  public:
    explicit CAboutDlg(CKXConverterDlg* parent = nullptr);
};
