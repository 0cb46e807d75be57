#include "KXConverterApp.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "ConfigFolder.h"
#include "KXConverterDlg.h"
#include "LocaleLanguage.h"
#include "ModuleFolder.h"

bool CKXConverterApp::Initialize(int& argc, wxChar** argv) {
    // wx keeps GTK from setting the locale itself; without it GTK would translate nothing.
    UseEnvironmentLocale();
    return wxApp::Initialize(argc, argv);
}

bool CKXConverterApp::OnInit() {
    // wxApp::OnInit is left out on purpose: it would parse the command line.
    SetRegistryKey("ZEMO");
    return true;
}

int CKXConverterApp::OnRun() {
    CKXConverterDlg dlg;
    SetTopWindow(&dlg);
    dlg.ShowModal();
    return 0;
}

int CKXConverterApp::OnExit() {
    {
        // The store flushes once more as it goes. Left to wx's own clean-up, after this, a failing flush
        // would log while the application is being torn down, and crash it.
        wxLogNull quiet;
        delete wxConfigBase::Set(nullptr);
    }
    return wxApp::OnExit();
}

void CKXConverterApp::SetRegistryKey(const wxString& vendor) {
    const std::string exe = ReadExecutablePath();
    const wxString name =
        exe.empty() ? wxString("KXConverter") : wxFileName(wxString(exe.c_str(), *wxConvFileName)).GetName();
    SetVendorName(vendor);
    SetAppName(name);

    // Absolute, so that making the folder and opening the file resolve it alike.
    wxFileName dir = wxFileName::DirName(UserConfigFolder() + "/" + vendor);
    dir.MakeAbsolute();
    const wxString folder = dir.GetPath();
    wxLogNull quiet;  // settings that cannot be kept are no message: they keep their defaults
    // The folder must exist before the first write.
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    auto* config =
        new wxFileConfig(name, vendor, folder + "/" + name + ".conf", wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Values are taken as stored: a folder holding "$" must not be expanded.
    config->SetExpandEnvVars(false);
    delete wxConfigBase::Set(config);
}
