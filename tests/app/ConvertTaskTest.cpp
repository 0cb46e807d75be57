/*
 * Checks a new ConvertTask's starting values, and the fixed integer value and display text of each
 * container format.
 */
#include <gtest/gtest.h>

#include "ConvertTask.h"

namespace {

TEST(ConvertTask, NewTaskWaitsWithoutConverter) {
    const ConvertTask task("/rec/a.rec", "/out", FORMAT_MP4);
    EXPECT_EQ(task.strSource, "/rec/a.rec");
    EXPECT_EQ(task.strOutputFolder, "/out");
    EXPECT_EQ(task.nFormat, FORMAT_MP4);
    EXPECT_EQ(task.nElapsed, 0u);
    EXPECT_EQ(task.nState, STATE_WAIT);
    // A task that is only waiting owns no converter.
    EXPECT_EQ(task.pConvert, nullptr);
}

// The numbers are the stored setting's; the texts go to the file-information dialog.
TEST(ConvertTask, ContainerNumbersAndTexts) {
    const struct {
        ContainerFormat format;
        int value;
        const wchar_t* text;
    } cases[] = {{FORMAT_MKV, 1, L".MKV"}, {FORMAT_MP4, 2, L".MP4"}, {FORMAT_AVI, 3, L".AVI"}};
    for (const auto& c : cases) {
        // A renumbered enum value would break the stored setting, so each value is pinned here.
        EXPECT_EQ(static_cast<int>(c.format), c.value);
        EXPECT_STREQ(ContainerText(c.format), c.text);
    }
}

}  // namespace
