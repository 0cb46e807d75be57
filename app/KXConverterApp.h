#pragma once

#include <wx/app.h>

// The application: sets up the settings store, then runs the main window modally; the process ends when the
// window closes. The command line is not read.
class CKXConverterApp : public wxApp {
  public:
    bool OnInit() override;
    int OnRun() override;

    // The settings live in <XDG config folder>/<vendor>/<program file name>.conf, read and written through
    // wxConfigBase::Get() (the Windows registry's Software\<vendor>\<program>).
    void SetRegistryKey(const wxString& vendor);
};
