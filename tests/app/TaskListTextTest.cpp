#include <gtest/gtest.h>

#include "KXConverterDlg.h"
#include "TaskListText.h"

namespace {

TEST(TaskListText, FileNameIsTheTextAfterTheLastSlash) {
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"/rec/ch01.dat", L"ch01.dat"},
        {L"ch01.dat", L"ch01.dat"},                    // no folder at all
        {L"C:\\rec\\ch01.dat", L"C:\\rec\\ch01.dat"},  // a backslash is an ordinary character
        {L"/rec/a\\b.dat", L"a\\b.dat"},               //
        {L"/rec/", L""},                               // ends with the separator
        {L"/", L""},                                   //
        {L"", L""},                                    //
        {L"/录像/通道 01.mivr", L"通道 01.mivr"},      // any characters
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
}

TEST(TaskListText, DurationIsWholeSecondsWithUnwrappedHours) {
    const struct {
        std::uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},          {999, "00:00:00"},           {1000, "00:00:01"},    {59999, "00:00:59"},
        {60000, "00:01:00"},      {3599999, "00:59:59"},       {3600000, "01:00:00"}, {86400000, "24:00:00"},
        {360000000, "100:00:00"}, {4294967295u, "1193:02:47"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

TEST(TaskListText, OutputPathJoinsFolderBaseNameAndContainer) {
    const struct {
        const wchar_t* folder;
        const wchar_t* source;
        ContainerFormat format;
        const wchar_t* path;
    } cases[] = {
        {L"/out", L"/rec/ch01.dat", FORMAT_MP4, L"/out/ch01_convert.mp4"},
        {L"/out/", L"/rec/ch01.dat", FORMAT_MP4, L"/out/ch01_convert.mp4"},  // no second separator
        {L"C:\\out\\", L"/rec/ch01.dat", FORMAT_MP4,
         L"C:\\out\\/ch01_convert.mp4"},                                // backslash: no separator
        {L"/out", L"/rec/a.b.c", FORMAT_MP4, L"/out/a.b_convert.mp4"},  // only the last extension goes
        {L"/out", L"/rec/noext", FORMAT_MP4, L"/out/noext_convert.mp4"},
        {L"/out", L"/rec/x.", FORMAT_MP4, L"/out/x_convert.mp4"},
        {L"/out", L"/my.rec/ch01", FORMAT_MP4, L"/out/ch01_convert.mp4"},     // dots in folders do not count
        {L"/out", L"/rec/.hidden", FORMAT_MP4, L"/out/.hidden_convert.mp4"},  // a leading dot stays
        {L"/out", L"/rec\\a.b", FORMAT_MP4, L"/out/rec\\a_convert.mp4"},
        {L"/out", L"ch01.dat", FORMAT_MP4, L"/out/ch01_convert.mp4"},
        {L"/out", L"/rec/ch01.dat", FORMAT_MKV, L"/out/ch01_convert.mkv"},
        {L"/out", L"/rec/ch01.dat", FORMAT_AVI, L"/out/ch01_convert.avi"},
        {L"/", L"/rec/ch01.DAT", FORMAT_AVI, L"/ch01_convert.avi"},
        {L"out", L"/rec/ch01.dat", FORMAT_MKV, L"out/ch01_convert.mkv"},  // a relative folder stays one
        // Without a folder there is nowhere to write: no path, rather than one in the file system's root.
        {L"", L"/rec/ch01.dat", FORMAT_MKV, L""},
    };
    for (const auto& c : cases) {
        const ConvertTask task(c.source, c.folder, c.format);
        EXPECT_EQ(CKXConverterDlg::BuildOutputPath(&task), c.path) << c.folder << " + " << c.source;
    }
    EXPECT_EQ(CKXConverterDlg::BuildOutputPath(nullptr), "");
}

}  // namespace
