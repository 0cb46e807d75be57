#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "DlgProbe.h"
#include "KXConverterApp.h"
#include "Resource.h"
#include "XvfbEnvironment.h"

namespace {

namespace fs = std::filesystem;
using kxtest::Control;
using Probe = KXConverterDlgProbe;

// The settings file's name inside the vendor's folder: the program's name.
std::string SettingsName() { return wxTheApp->GetAppName().utf8_string() + ".conf"; }

// Where the settings live: the vendor's folder under the configuration folder.
std::string SettingsFile() { return kxtest::HomeFolder() + "/.config/ZEMO/" + SettingsName(); }

struct Stored {
    std::optional<long> format;
    std::optional<wxString> folder;
};

// Reads the settings file anew, as the next start of the program would.
Stored ReadBack(const std::string& path = SettingsFile()) {
    wxFileConfig file(wxEmptyString, wxEmptyString, wxString::FromUTF8(path), wxEmptyString,
                      wxCONFIG_USE_LOCAL_FILE);
    file.SetExpandEnvVars(false);
    Stored stored;
    long format = 0;
    if (file.Read("/Setting/Container Format", &format)) stored.format = format;
    wxString folder;
    if (file.Read("/Setting/Output Folder", &folder)) stored.folder = folder;
    return stored;
}

// Sets XDG_CONFIG_HOME (unsets it for null) and opens the settings store anew, as a start of the program
// would; afterwards back to the test's own configuration folder.
class ScopedConfigHome {
  public:
    explicit ScopedConfigHome(const char* xdg) {
        if (xdg != nullptr) {
            setenv("XDG_CONFIG_HOME", xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        App().SetRegistryKey("ZEMO");
    }
    ~ScopedConfigHome() {
        setenv("XDG_CONFIG_HOME", (kxtest::HomeFolder() + "/.config").c_str(), 1);
        App().SetRegistryKey("ZEMO");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  private:
    static CKXConverterApp& App() { return *static_cast<CKXConverterApp*>(wxTheApp); }
};

// Makes `folder` the working folder for one scope.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const fs::path& folder) : m_old(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(m_old); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  private:
    fs::path m_old;
};

// Collects the errors and warnings logged while it is the active log target; in the program they would be
// message boxes.
class LogRecorder : public wxLog {
  public:
    LogRecorder() : m_old(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_old); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> messages;

  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
        if (level <= wxLOG_Warning) messages.push_back(text.utf8_string());
    }

  private:
    wxLog* m_old;
};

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

// Settings that cannot be read or written leave the defaults and say nothing, from the start through the
// program's exit, where the store is deleted and flushes once more.
TEST_F(SettingsTest, SettingsThatCannotBeKeptAreNotReported) {
    using Layout = void (*)(const fs::path& config);
    const struct {
        const char* name;
        Layout make;  // lays out the folder that XDG_CONFIG_HOME names
    } cases[] = {
        {"the configuration folder is a file", [](const fs::path& config) { std::ofstream(config) << "x"; }},
        {"the vendor folder is a file",
         [](const fs::path& config) {
             fs::create_directories(config);
             std::ofstream(config / "ZEMO") << "x";
         }},
        {"the settings file is a folder",
         [](const fs::path& config) { fs::create_directories(config / "ZEMO" / SettingsName()); }},
        // Only a user other than root is kept from writing here.
        {"the vendor folder is read-only",
         [](const fs::path& config) {
             fs::create_directories(config / "ZEMO");
             fs::permissions(config / "ZEMO", fs::perms::owner_read | fs::perms::owner_exec);
         }},
        {"the settings file cannot be parsed",
         [](const fs::path& config) {
             fs::create_directories(config / "ZEMO");
             std::ofstream(config / "ZEMO" / SettingsName()) << "[Setting\nno equals sign\n\"\n";
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path config =
            fs::path(kxtest::HomeFolder()) / "unkept" / std::to_string(index++) / "config";
        fs::create_directories(config.parent_path());
        c.make(config);
        LogRecorder log;
        {
            ScopedConfigHome home(config.c_str());
            auto dlg = std::make_unique<CKXConverterDlg>();
            EXPECT_EQ(CheckedRadio(*dlg), IDC_RADIO_MKV);
            Control<wxRadioButton>(*dlg, IDC_RADIO_AVI)->SetValue(true);
            dlg.reset();
            wxTheApp->OnExit();
            EXPECT_EQ(wxConfigBase::Get(false), nullptr);
        }
        EXPECT_EQ(log.messages, std::vector<std::string>{});
        fs::permissions(config.parent_path(), fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_directory(config / "ZEMO")) fs::permissions(config / "ZEMO", fs::perms::owner_all);
    }
}

// The configuration folder by the XDG rule: an empty or relative XDG_CONFIG_HOME is ignored.
TEST_F(SettingsTest, SettingsFolderFollowsTheXdgRule) {
    const std::string home = kxtest::HomeFolder();
    const std::string absolute = home + "/xdg config";
    const struct {
        const char* name;
        const char* xdg;  // null: unset
        std::string folder;
    } cases[] = {
        {"unset", nullptr, home + "/.config"},
        {"empty", "", home + "/.config"},
        {"relative", "relcfg", home + "/.config"},
        {"absolute", absolute.c_str(), absolute},
    };
    const fs::path work = fs::path(home) / "work";
    fs::create_directories(work);
    ScopedWorkingFolder cwd(work);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.folder + "/ZEMO/" + SettingsName();
        {
            ScopedConfigHome xdg(c.xdg);
            // What this start wrote, not what an earlier one left.
            fs::remove(file);
            auto dlg = std::make_unique<CKXConverterDlg>();
            Control<wxRadioButton>(*dlg, IDC_RADIO_MP4)->SetValue(true);
            dlg.reset();
        }
        EXPECT_EQ(ReadBack(file).format, 2);
        EXPECT_FALSE(fs::exists(work / "relcfg"));
    }
}

}  // namespace
