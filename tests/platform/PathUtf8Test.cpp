#include <gtest/gtest.h>

#include <string>

#include "PathUtf8.h"

namespace {

struct PathCase {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

class PathToUtf8Conversion : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathToUtf8Conversion, GivesTheUtf8Bytes) { EXPECT_EQ(PathToUtf8(GetParam().wide), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PathToUtf8Conversion,
    ::testing::Values(
        PathCase{"Empty", L"", ""},
        PathCase{"Ascii", L"/tmp/out/clip_convert.mkv", "/tmp/out/clip_convert.mkv"},
        PathCase{"TwoByte", L"/tmp/caf\u00e9.mkv", "/tmp/caf\xc3\xa9.mkv"},
        PathCase{"Chinese", L"/tmp/\u5f55\u50cf_convert.mkv", "/tmp/\xe5\xbd\x95\xe5\x83\x8f_convert.mkv"},
        PathCase{"AstralPlane", L"/tmp/\U0001F3A5.mkv", "/tmp/\xf0\x9f\x8e\xa5.mkv"},
        PathCase{"LastCodePoint", std::wstring(1, wchar_t(0x10FFFF)), "\xf4\x8f\xbf\xbf"},
        // A path that went through UTF-16 on its way converts like the same path in UTF-32.
        PathCase{"SurrogatePair", std::wstring{L'/', wchar_t(0xD83C), wchar_t(0xDFA5)}, "/\xf0\x9f\x8e\xa5"},
        // Values that are no character, and a NUL that would cut the path short, give no path at all.
        PathCase{"LoneHighSurrogate", std::wstring{L'a', wchar_t(0xD83C), L'b'}, ""},
        PathCase{"LoneLowSurrogate", std::wstring{L'a', wchar_t(0xDFA5)}, ""},
        PathCase{"HighSurrogateAtEnd", std::wstring{L'a', wchar_t(0xD83C)}, ""},
        PathCase{"AboveLastCodePoint", std::wstring{L'a', wchar_t(0x110000)}, ""},
        PathCase{"EmbeddedNul", std::wstring{L'a', L'\0', L'b'}, ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A path far longer than any fixed buffer comes out whole.
TEST(PathToUtf8Length, LongPathIsNotCut) {
    std::wstring wide = L"/tmp/";
    std::string utf8 = "/tmp/";
    for (int i = 0; i < 400; ++i) {
        wide += L"\u5f55/";
        utf8 += "\xe5\xbd\x95/";
    }
    EXPECT_EQ(PathToUtf8(wide), utf8);
}

}  // namespace
