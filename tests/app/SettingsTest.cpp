#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "DlgProbe.h"
#include "Resource.h"
#include "XvfbEnvironment.h"

namespace {

using kxtest::Control;
using Probe = KXConverterDlgProbe;

// Where the settings live: the vendor's folder under the configuration folder, named after the program.
std::string SettingsFile() {
    return kxtest::HomeFolder() + "/.config/ZEMO/" + wxTheApp->GetAppName().utf8_string() + ".conf";
}

struct Stored {
    std::optional<long> format;
    std::optional<wxString> folder;
};

// Reads the settings file anew, as the next start of the program would.
Stored ReadBack() {
    wxFileConfig file(wxEmptyString, wxEmptyString, wxString::FromUTF8(SettingsFile()), wxEmptyString,
                      wxCONFIG_USE_LOCAL_FILE);
    file.SetExpandEnvVars(false);
    Stored stored;
    long format = 0;
    if (file.Read("/Setting/Container Format", &format)) stored.format = format;
    wxString folder;
    if (file.Read("/Setting/Output Folder", &folder)) stored.folder = folder;
    return stored;
}

class SettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        wxConfigBase* config = wxConfigBase::Get();
        config->DeleteGroup("/Setting");
        config->Flush();
    }
    void Store(const Stored& stored) {
        wxConfigBase* config = wxConfigBase::Get();
        if (stored.format) config->Write("/Setting/Container Format", *stored.format);
        if (stored.folder) config->Write("/Setting/Output Folder", *stored.folder);
        config->Flush();
    }
    static int CheckedRadio(wxWindow& dlg) {
        for (const int id : {IDC_RADIO_MKV, IDC_RADIO_MP4, IDC_RADIO_AVI}) {
            if (Control<wxRadioButton>(dlg, id)->GetValue()) return id;
        }
        return 0;
    }
    kxtest::ScopedLang m_lang{"en_US.UTF-8"};
};

// GCC 12 at -O2 warns that the engaged flag of the cases' std::optional may be uninitialized: its known false
// positive for optionals inside aggregates (GCC bug 80635).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(SettingsTest, StoredValuesSelectContainerAndFolder) {
    const wxString defaultFolder = wxString::FromUTF8(kxtest::HomeFolder()) + "/RareviDoruvi/Convert";
    const struct {
        const char* name;
        Stored stored;
        int radio;
        wxString shown;
        long written;
    } cases[] = {
        {"first start", {}, IDC_RADIO_MKV, defaultFolder, 1},
        {"stored 0", {0L, {}}, IDC_RADIO_MKV, defaultFolder, 1},
        {"stored 4", {4L, {}}, IDC_RADIO_MKV, defaultFolder, 1},
        {"stored -1", {-1L, {}}, IDC_RADIO_MKV, defaultFolder, 1},
        {"stored 2", {2L, {}}, IDC_RADIO_MP4, defaultFolder, 2},
        {"stored 3 and a folder",
         {3L, wxString("/media/out $HOME/x")},
         IDC_RADIO_AVI,
         "/media/out $HOME/x",
         3},
        {"stored empty folder", {1L, wxString()}, IDC_RADIO_MKV, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Store(c.stored);
        auto dlg = std::make_unique<CKXConverterDlg>();
        EXPECT_EQ(CheckedRadio(*dlg), c.radio);
        EXPECT_EQ(Control<wxTextCtrl>(*dlg, IDC_EDIT_OUTPUT)->GetValue(), c.shown);
        dlg.reset();

        const Stored written = ReadBack();
        EXPECT_EQ(written.format, c.written);
        EXPECT_EQ(written.folder, c.shown);
    }
    // Reading the settings creates no folder; the first conversion does.
    EXPECT_FALSE(std::filesystem::exists(kxtest::HomeFolder() + "/RareviDoruvi"));
}
#pragma GCC diagnostic pop

TEST_F(SettingsTest, ClosingDeletesTheTasksAndSavesTheChoice) {
    Store({1L, wxString("/old")});
    auto dlg = std::make_unique<CKXConverterDlg>();
    auto& tasks = Probe::Tasks(*dlg);
    tasks.push_back(std::make_unique<ConvertTask>("/rec/a.rec", "/old", FORMAT_MKV));
    tasks.push_back(std::make_unique<ConvertTask>("/rec/b.rec", "/old", FORMAT_MKV));
    // What the user changed since the start reaches the settings only when the window goes.
    Control<wxRadioButton>(*dlg, IDC_RADIO_MP4)->SetValue(true);
    Control<wxTextCtrl>(*dlg, IDC_EDIT_OUTPUT)->ChangeValue("/new/out");
    EXPECT_EQ(ReadBack().format, 1);

    Probe::Destroy(*dlg);
    EXPECT_TRUE(Probe::Tasks(*dlg).empty());
    EXPECT_EQ(Probe::Popup(*dlg), nullptr);
    const Stored written = ReadBack();
    EXPECT_EQ(written.format, 2);
    EXPECT_EQ(written.folder, wxString("/new/out"));

    // The destructor does not save a second time.
    wxConfigBase::Get()->Write("/Setting/Container Format", 3L);
    wxConfigBase::Get()->Flush();
    dlg.reset();
    EXPECT_EQ(ReadBack().format, 3);
}

}  // namespace
