/*
 * Tests the INI reader CReadIniFile, starting from bytes that DecodeIniText turns into text for
 * LoadFromText, and also from files read by Load and from NUL-separated blocks given to
 * ParseSection. Each test builds its own table and then checks the results through GetString and
 * GetInt, whose default argument comes back whenever a lookup misses. A table takes one successful
 * load, and any later Load leaves its contents as they were. The last test loads every shipped
 * Converter*.ini file found beside the test program and checks each of them against the key tables
 * in LanguageKeys.h.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "IniText.h"
#include "LanguageKeys.h"
#include "ModuleFolder.h"
#include "ReadIniFile.h"

namespace {

using namespace std::string_literals;

// One expected lookup result. An empty text means GetString must return the null default it is
// given.
struct Lookup {
    const wchar_t* section;
    const wchar_t* key;
    std::optional<std::wstring> text;  // nullopt: not found (the default, null here)
};

// One input file, whether loading it should report success, and the lookups to check afterwards.
struct TextCase {
    const char* name;
    std::string file;  // the file's bytes
    // Expected false when no section with at least one line enters the table, as in the empty file
    // and the comment-only section.
    bool loaded;
    std::vector<Lookup> lookups;
};

// Maps null to a printable marker, so that EXPECT_EQ can compare a missing text as a std::wstring
// and show it in failures.
std::wstring Text(const wchar_t* p) { return p == nullptr ? L"<null>" : p; }

TEST(ReadIniFile, LanguageFileEdgeCases) {
    const std::vector<TextCase> cases = {
        {"line ending in its first = is skipped",
         "[S]\nA=\nB=b\n",
         true,
         {{L"S", L"A", {}}, {L"S", L"B", L"b"}}},
        {"line without = is skipped",
         "[S]\nnothing here\nB=b",
         true,
         {{L"S", L"nothing here", {}}, {L"S", L"B", L"b"}}},
        {"line starting with = uses the empty key", "[S]\n=rest\n", true, {{L"S", L"", L"rest"}}},
        {"text runs from the first = to the end", "[S]\nK=a=b=\n", true, {{L"S", L"K", L"a=b="}}},
        {"blanks around the first = go, as the profile reader drops them",
         "[S]\n  K = v  \nT\t=\tx y\nE = \n = lead\nM = a = b\n",
         true,
         {{L"S", L"K", L"v"},
          {L"S", L"K ", {}},
          {L"S", L"T", L"x y"},
          {L"S", L"E", {}},
          {L"S", L"", L"lead"},
          {L"S", L"M", L"a = b"}}},
        {"a key that comes twice keeps its first text", "[S]\nK=1\nK=2\n", true, {{L"S", L"K", L"1"}}},
        {"a section that comes twice keeps the first whole",
         "[S]\nK=1\n[S]\nK=2\nL=3\n",
         true,
         {{L"S", L"K", L"1"}, {L"S", L"L", {}}}},
        {"a section without lines never enters the table",
         "[Empty]\n\n; only a comment\n",
         false,
         {{L"Empty", L"K", {}}}},
        {"a section whose lines lack texts enters without keys",
         "[S]\nA=\nno equals\n",
         true,
         {{L"S", L"A", {}}}},
        {"names differing in case do not match",
         "[Sec]\nKey=v\n",
         true,
         {{L"sec", L"Key", {}}, {L"Sec", L"key", {}}, {L"Sec", L"Key", L"v"}}},
        {"comments, blank lines and lines before a section are no entries",
         "K0=before\n\n[S]\n; K1=comment\n\t\nK2=v\n",
         true,
         {{L"S", L"K0", {}}, {L"S", L"; K1", {}}, {L"S", L"K2", L"v"}}},
        {"CR LF and CR end lines; blanks around a section name go",
         "[ S ]\r\nA=1\r\nB=2\rC=3",
         true,
         {{L"S", L"A", L"1"}, {L"S", L"B", L"2"}, {L"S", L"C", L"3"}}},
        {"a [ line without ] is no section",
         "[S]\nA=1\n[broken\nB=2\n",
         true,
         {{L"S", L"A", L"1"}, {L"S", L"B", L"2"}, {L"broken", L"B", {}}}},
        {"UTF-8 with BOM",
         "\xEF\xBB\xBF[S]\nK=\xE5\xBC\x80\xE5\xA7\x8B\n",
         true,
         {{L"S", L"K", L"\x5F00\x59CB"}}},
        {"malformed UTF-8 becomes U+FFFD, NUL is dropped",
         "[S]\nK=a\xC3(b\xF0\x9F\x98\nL=x\0y\n"s,
         true,
         {{L"S", L"K", L"a\xFFFD(b\xFFFD\xFFFD\xFFFD"}, {L"S", L"L", L"xy"}}},
        {"an empty file", "", false, {{L"S", L"K", {}}}},
    };
    // Each case gets a fresh table, because a table that has already loaded refuses a second load
    // (see LoadsOnce).
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        CReadIniFile table;
        // Decoding runs first, so the byte-level cases (BOM, malformed UTF-8, NUL) test
        // DecodeIniText, and the structural cases test LoadFromText.
        EXPECT_EQ(table.LoadFromText(DecodeIniText(c.file)), c.loaded);
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(testing::Message() << "key " << testing::PrintToString(std::wstring(l.key)));
            // A null default turns every miss into a null return, which Text shows as "<null>".
            EXPECT_EQ(Text(table.GetString(l.section, l.key, nullptr)), l.text ? *l.text : L"<null>");
        }
    }
}

// GetInt reads leading digits, so "12abc" gives 12 and "abc" gives 0. A missing key or a null name
// gives the default 5, and so does the text "Not Found". "-7" is read once the blank after = is
// dropped, and 99999999999 clamps to 2147483647.
TEST(ReadIniFile, GetStringAndGetInt) {
    CReadIniFile table;
    ASSERT_TRUE(table.LoadFromText(L"[S]\nN=12abc\nW=abc\nF=Not Found\nM= -7\nE=99999999999\n"));
    // A null section or key returns null itself, not the default.
    EXPECT_EQ(table.GetString(nullptr, L"N", L"def"), nullptr);
    EXPECT_EQ(table.GetString(L"S", nullptr, L"def"), nullptr);
    EXPECT_STREQ(table.GetString(L"S", L"missing", L"def"), L"def");
    EXPECT_STREQ(table.GetString(L"missing", L"N", L"def"), L"def");
    // The pointer is the stored text, stable across lookups.
    EXPECT_EQ(table.GetString(L"S", L"N", nullptr), table.GetString(L"S", L"N", L"other"));

    const struct {
        const wchar_t* section;
        const wchar_t* key;
        int expected;
    } ints[] = {
        {L"S", L"N", 12},   {L"S", L"W", 0},    {L"S", L"F", 5},  {L"S", L"missing", 5},
        {nullptr, L"N", 5}, {L"S", nullptr, 5}, {L"S", L"M", -7}, {L"S", L"E", 2147483647},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(table.GetInt(c.section, c.key, 5), c.expected) << Text(c.section) << "/" << Text(c.key);
    }
}

// ParseSection returns how many keys it added. In the block A=1, B=2, A=3, C= only A and B count:
// the repeated A keeps 1 and C has no text, so the result is 2.
TEST(ReadIniFile, ParseSectionCountsAndNeverMerges) {
    CReadIniFile table;
    // The literal's own terminator supplies the second NUL that ends the block.
    EXPECT_EQ(table.ParseSection(nullptr, L"K=v\0"), 0);
    EXPECT_EQ(table.ParseSection(L"S", nullptr), 0);
    EXPECT_EQ(table.ParseSection(L"S", L"A=1\0B=2\0A=3\0C=\0\0"), 2);
    // S already exists, so its second block adds nothing; sections are never merged.
    EXPECT_EQ(table.ParseSection(L"S", L"D=4\0\0"), 0);
    EXPECT_EQ(table.GetString(L"S", L"D", nullptr), nullptr);
    EXPECT_EQ(table.ParseSection(L"T", L"no text=\0\0"), 0);
    // The empty line ends the block: nothing after it is read.
    EXPECT_EQ(table.ParseSection(L"U", L"A=1\0\0B=2\0\0"), 1);
    EXPECT_EQ(table.GetString(L"U", L"B", nullptr), nullptr);
}

class ReadIniFileFiles : public testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
    // Each test gets its own fresh folder.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // Removes the folder along with whatever the test wrote into it.
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::wstring Write(const std::string& name, const std::string& bytes) {
        const auto path = m_dir / name;
        // Binary mode writes the bytes unchanged, with no newline translation, so the CR LF and
        // the odd trailing byte reach the reader as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }
    std::filesystem::path m_dir;
};

// Writes a FF FE byte-order mark, then each UTF-16 code unit low byte first. A character outside
// the BMP is already a surrogate pair in a u16string, so both units are written.
std::string Utf16Le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The same dialog text in UTF-8, UTF-8 with BOM and UTF-16LE must give identical strings,
// including a non-BMP character.
TEST_F(ReadIniFileFiles, ReadsEveryEncoding) {
    const std::u16string text =
        u"[Converter Dialog]\r\nIDCS_START=\u5F00\u59CB(&S)\r\nIDCS_STOP=\U0001F600\r\n";
    const std::string utf8 =
        "[Converter Dialog]\r\nIDCS_START=\xE5\xBC\x80\xE5\xA7\x8B(&S)\r\nIDCS_STOP=\xF0\x9F\x98\x80\r\n";
    const std::pair<const char*, std::string> files[] = {
        {"utf8.ini", utf8},
        {"utf8bom.ini", "\xEF\xBB\xBF" + utf8},
        {"utf16.ini", Utf16Le(text)},
        // An odd last byte and a lone surrogate: no crash, the whole lines still read.
        {"utf16odd.ini", Utf16Le(text + u"X=\xD800\r\n") + "A"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        CReadIniFile table;
        ASSERT_TRUE(table.Load(Write(name, bytes).c_str()));
        EXPECT_EQ(Text(table.GetString(L"Converter Dialog", L"IDCS_START", nullptr)), L"\x5F00\x59CB(&S)");
        EXPECT_EQ(Text(table.GetString(L"Converter Dialog", L"IDCS_STOP", nullptr)), L"\U0001F600");
    }
    // The lone surrogate alone, in a fresh table, is expected to become a single U+FFFD.
    CReadIniFile table;
    ASSERT_TRUE(table.Load(Write("utf16odd.ini", Utf16Le(u"[S]\r\nX=\xD800\r\n") + "A").c_str()));
    EXPECT_EQ(Text(table.GetString(L"S", L"X", nullptr)), L"\xFFFD");
}

// Load fails on null, on a missing path, on a folder and on a FIFO. After one success, a second
// Load returns false and leaves the first file's sections untouched.
TEST_F(ReadIniFileFiles, LoadsOnce) {
    CReadIniFile table;
    EXPECT_FALSE(table.Load(nullptr));
    EXPECT_FALSE(table.Load((m_dir / "missing.ini").wstring().c_str()));
    EXPECT_FALSE(table.Load(m_dir.wstring().c_str()));  // a folder is no file
    // Nor is a FIFO, whose opening would wait for a writer that never comes.
    ASSERT_EQ(mkfifo((m_dir / "fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(table.Load((m_dir / "fifo.ini").wstring().c_str()));
    ASSERT_TRUE(table.Load(Write("a.ini", "[S]\nK=first\n").c_str()));
    EXPECT_FALSE(table.Load(Write("b.ini", "[S]\nK=second\n[T]\nL=x\n").c_str()));
    EXPECT_STREQ(table.GetString(L"S", L"K", nullptr), L"first");
    EXPECT_EQ(table.GetString(L"T", L"L", nullptr), nullptr);
}

TEST_F(ReadIniFileFiles, ReadsManyLongSectionNames) {
    // Far more than the 4094 characters of names that the first buffer of the Windows reader held.
    std::string file;
    // Each name is 8 + 40 + up to 3 characters, so 300 of them come to roughly 15000 characters of
    // section names.
    for (int i = 0; i < 300; ++i)
        file += "[Section " + std::string(40, 'x') + std::to_string(i) + "]\nK=" + std::to_string(i) + "\n";
    CReadIniFile table;
    ASSERT_TRUE(table.Load(Write("many.ini", file).c_str()));
    // Samples every 37th section, 0 through 296, nine checks in all.
    for (int i = 0; i < 300; i += 37) {
        const std::wstring section = L"Section " + std::wstring(40, L'x') + std::to_wstring(i);
        EXPECT_EQ(Text(table.GetString(section.c_str(), L"K", nullptr)), std::to_wstring(i));
    }
}

// Every Converter*.ini file beside the test program must load and give a non-empty text for every
// key in the four key tables.
TEST(ShippedLanguageFiles, HaveEveryKeyWithText) {
    // The template's 35, the About item's and About box's texts, the two choosers' titles and the names of
    // the task list and the file-information grid.
    static_assert(std::size(kConverterKeys) + std::size(kPropertyKeys) + std::size(kPropertyOtherKeys) +
                      std::size(kAboutKeys) ==
                  44);
    // The build puts the language files beside the programs, this test included.
    const std::filesystem::path folder = std::filesystem::path(ReadExecutablePath()).parent_path();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start, so this is a prefix test on the file
        // name.
        if (name.rfind("Converter", 0) == 0 && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    }
    // Requires these two files by name, since the loop below checks nothing if no files are found.
    EXPECT_TRUE(std::filesystem::exists(folder / "Converter409.ini"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Converter804.ini"));
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        CReadIniFile table;
        ASSERT_TRUE(table.Load(file.wstring().c_str()));
        // Property Dialog appears twice because two key tables share that section.
        for (const auto& [section, keys, count] :
             {std::tuple{L"Converter Dialog", kConverterKeys, std::size(kConverterKeys)},
              std::tuple{L"Property Dialog", kPropertyKeys, std::size(kPropertyKeys)},
              std::tuple{L"Property Dialog", kPropertyOtherKeys, std::size(kPropertyOtherKeys)},
              std::tuple{L"About Dialog", kAboutKeys, std::size(kAboutKeys)}}) {
            for (size_t i = 0; i < count; ++i) {
                const wchar_t* text = table.GetString(section, keys[i], nullptr);
                // Fails on both a missing key and an empty text, and prints the key's name.
                EXPECT_TRUE(text != nullptr && *text != L'\0') << Text(keys[i]);
            }
        }
    }
}

}  // namespace
