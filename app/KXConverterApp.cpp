#include "KXConverterApp.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "KXConverterDlg.h"
#include "ModuleFolder.h"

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

void CKXConverterApp::SetRegistryKey(const wxString& vendor) {
    const std::string exe = ReadExecutablePath();
    const wxString name =
        exe.empty() ? wxString("KXConverter") : wxFileName(wxString::FromUTF8(exe)).GetName();
    SetVendorName(vendor);
    SetAppName(name);

    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    const wxString folder = wxStandardPaths::Get().GetUserConfigDir() + "/" + vendor;
    // The folder must exist before the first write.
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    auto* config =
        new wxFileConfig(name, vendor, folder + "/" + name + ".conf", wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Values are taken as stored: a folder holding "$" must not be expanded.
    config->SetExpandEnvVars(false);
    delete wxConfigBase::Set(config);
}
