/*
 * Tests how POSIX locale names and locale variables become Windows language ids, how an id picks a
 * language file with English as the fallback, and how the program's own path and folder are read.
 * LocaleEnv sets LC_ALL, LC_MESSAGES and LANG for one case and puts them back in its destructor,
 * so each case of the locale-order test starts from its own values. The language-file test builds
 * a temporary folder holding only the 0x0804 file, so the fallback is exercised. Most tests check
 * a table of cases in one loop, and each failure names its input.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LanguageFile.h"
#include "LocaleLanguage.h"
#include "ModuleFolder.h"

namespace {

// Territory decides the id where it is known, and codeset and modifier are ignored. An unknown
// territory, as in en_ZA, falls back to the language's default. "C", POSIX, the empty name and
// unknown languages all give 0x0409.
TEST(LocaleLanguage, LocaleNamesGiveWindowsIds) {
    const struct {
        const char* locale;
        LANGID id;
    } cases[] = {
        {"zh_CN.UTF-8", 0x0804},
        {"zh_TW.UTF-8", 0x0404},
        {"zh_HK.UTF-8", 0x0C04},
        {"zh_MO", 0x1404},
        {"zh_SG.GB2312", 0x1004},
        {"zh", 0x0804},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"en_ZA", 0x0409},
        {"de_DE.UTF-8@euro", 0x0407},
        {"de_AT@euro", 0x0C07},
        {"fr_CA", 0x0C0C},
        {"es_ES", 0x0C0A},
        {"ja_JP.eucJP", 0x0411},
        {"ko_KR.UTF-8", 0x0412},
        {"ru_RU", 0x0419},
        {"pt_BR", 0x0416},
        {"pt_PT", 0x0816},
        {"C", 0x0409},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
        {"_CN", 0x0409},
        {"zh_CN_extra", 0x0804},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id) << '"' << c.locale << '"';
}

// Sets the three locale variables for one scope and puts the old values back.
class LocaleEnv {
  public:
    LocaleEnv(const char* all, const char* messages, const char* lang) {
        Set("LC_ALL", all);
        Set("LC_MESSAGES", messages);
        Set("LANG", lang);
    }
    // Each variable is saved once per object, so the order of restoring does not matter. A saved
    // nullopt means the variable was unset and is unset again.
    ~LocaleEnv() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    void Set(const char* name, const char* value) {
        const char* old = getenv(name);
        // The old value is copied before setenv, because the string getenv returned may be
        // overwritten by the next change to the environment.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// LC_ALL wins over LC_MESSAGES, which wins over LANG. An empty value counts as unset, so the third
// case reaches LANG's fr_FR. With none set, the result is 0x0409.
TEST(LocaleLanguage, MessagesLocaleFollowsPosixOrder) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        LANGID id;
    } cases[] = {
        {"zh_CN.UTF-8", "de_DE", "fr_FR", 0x0804},
        {nullptr, "de_DE", "fr_FR", 0x0407},
        {"", "", "fr_FR", 0x040C},
        {nullptr, nullptr, "zh_TW.UTF-8", 0x0404},
        {nullptr, nullptr, nullptr, 0x0409},
    };
    for (const auto& c : cases) {
        LocaleEnv env(c.all, c.messages, c.lang);
        EXPECT_EQ(GetUserDefaultUILanguage(), c.id)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-");
    }
}

TEST(LanguageFile, IdsNameTheirFiles) {
    const struct {
        LANGID id;
        const char* name;
    } cases[] = {
        {0x0804, "/opt/kx/Converter804.ini"}, {0x0409, "/opt/kx/Converter409.ini"},
        {0x0404, "/opt/kx/Converter404.ini"}, {0x0C04, "/opt/kx/Converter404.ini"},
        {0x1404, "/opt/kx/Converter404.ini"}, {0x1004, "/opt/kx/Converter804.ini"},
        {0x0C0A, "/opt/kx/Converterc0a.ini"},
    };
    // MapLanguageId folds related ids, such as 0x0C04 and 0x1404 to 0x0404 and 0x1004 to 0x0804.
    // The file name uses lowercase hex without leading zeros, so 0x0C0A gives "c0a".
    for (const auto& c : cases) EXPECT_EQ(LanguageFilePath("/opt/kx", MapLanguageId(c.id)), c.name) << c.id;
    // A program in the root folder: its folder is empty, the file still beside it.
    EXPECT_EQ(LanguageFilePath(FolderOfPath("/KXConverter"), 0x0804), "/Converter804.ini");
}

TEST(LanguageFile, MissingLanguageFallsBackToEnglish) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-lang-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const wxString folder = wxString::FromUTF8(pattern);
    std::ofstream(pattern + "/Converter804.ini") << "[Converter Dialog]\nIDCS_ADD=x\n";

    const LanguageChoice present = ChooseLanguageFile(folder, 0x0804);
    EXPECT_EQ(present.language, 0x0804);
    EXPECT_EQ(present.path, folder + "/Converter804.ini");
    // No 0x0407 file exists, so the choice falls to 0x0409. Its path is returned even though
    // Converter409.ini was never written.
    const LanguageChoice missing = ChooseLanguageFile(folder, 0x0407);
    EXPECT_EQ(missing.language, 0x0409);
    EXPECT_EQ(missing.path, folder + "/Converter409.ini");
    std::filesystem::remove_all(pattern);
}

TEST(ModuleFolder, FindsTheProgramsFolder) {
    const std::string path = ReadExecutablePath();
    ASSERT_FALSE(path.empty());
    // A buffer far too small grows until the whole path fits.
    EXPECT_EQ(ReadExecutablePath(1), path);
    EXPECT_EQ(ReadExecutablePath(path.size()), path);
    // Preset so that a call that leaves the string alone cannot pass.
    wxString folder = "unchanged";
    GetModuleFolder(folder);
    EXPECT_EQ(folder.utf8_string(), std::filesystem::path(path).parent_path().string());

    // Only '/' separates folders: backslashes stay part of a name, and a path without '/' has an
    // empty folder.
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {{"/a/b/prog", "/a/b"}, {"/prog", ""}, {"prog", ""}, {"/a\\b/c\\d", "/a\\b"}};
    for (const auto& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

}  // namespace
