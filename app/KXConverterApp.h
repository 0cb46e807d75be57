#pragma once

#include <wx/app.h>

// The application: sets up the settings store, then runs the main window modally; the process ends when the
// window closes. The command line is not read.
class CKXConverterApp : public wxApp {
  public:
    // Takes the locale from the environment before GTK starts, so that its texts and fonts follow it.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;
    // Deletes the settings store quietly before wx winds down: its last flush may fail and must not log.
    int OnExit() override;

    // The settings live in <XDG config folder>/<vendor>/<program file name>.conf, read and written through
    // wxConfigBase::Get() (the Windows registry's Software\<vendor>\<program>). A folder or file that cannot
    // be made, read or parsed is not reported: the settings then keep their defaults.
    void SetRegistryKey(const wxString& vendor);
};
