// The file-information dialog's value texts: the sizes at each unit's edges, bit rates and rates.
#include <gtest/gtest.h>

#include "PropertyFormat.h"

namespace {

TEST(PropertyFormat, FileSizesAtTheUnitsEdges) {
    const struct {
        int64_t size;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 bytes"},
        {1023, L"1023 bytes"},
        {1024, L"1.0 KB"},
        {1536, L"1.5 KB"},
        {1048575, L"1024.0 KB"},
        {1048576, L"1.0 MB"},
        {1073741824, L"1024.0 MB"},
        {int64_t{5} << 40, L"5242880.0 MB"},
        {-1, L"-1 bytes"},  // the comparisons are signed
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

TEST(PropertyFormat, BitRatesFromSizeAndDuration) {
    const struct {
        int64_t size;
        uint32_t ms;
        const wchar_t* text;
    } cases[] = {
        {1000000, 10000, L"781 kbps"},
        {1536, 1000, L"12 kbps"},
        {1000000, 0, L"0 kbps"},  // no duration: 0, not a division by zero
        {0, 0, L"0 kbps"},
        {1000, 500, L"16 kbps"},  // below a second the duration still counts in fractions
        {int64_t{4} << 30, 3600000, L"9321 kbps"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBitrate(c.size, c.ms), c.text) << c.size << " " << c.ms;
}

TEST(PropertyFormat, RatesPictureSizesAndCounts) {
    EXPECT_EQ(FormatFrameRate(25.0f), L"25.0 fps");
    EXPECT_EQ(FormatFrameRate(12.5f), L"12.5 fps");
    EXPECT_EQ(FormatFrameRate(29.97f), L"30.0 fps");
    EXPECT_EQ(FormatFrameRate(0.0f), L"0.0 fps");
    EXPECT_EQ(FormatPictureSize(1920, 1080), L"1920*1080");
    EXPECT_EQ(FormatPictureSize(0, 0), L"0*0");
    EXPECT_EQ(FormatFrameCount(0), L"0");
    EXPECT_EQ(FormatFrameCount(4294967295u), L"4294967295");
}

}  // namespace
