// The picture rate that an AVI states: chosen from what the pictures showed and what the header declares, and
// given as a fraction.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "VideoRate.h"

namespace {

// The measured rate where it is one a recorder makes, else the header's, else 25.
TEST(VideoRateTest, ChosenFromMeasureHeaderOrDefault) {
    struct Row {
        const char* name;
        std::optional<VideoRate> measured;
        float header;
        VideoRate chosen;
    };
    const Row rows[] = {
        {"measured", VideoRate{30000, 1001}, 25.0f, VideoRate{30000, 1001}},
        {"nothing measured", std::nullopt, 12.5f, VideoRate{25, 2}},
        {"a picture a ms measured", VideoRate{1000, 1}, 15.0f, VideoRate{15, 1}},
        {"a picture an hour measured", VideoRate{1, 3600}, 15.0f, VideoRate{1, 3600}},
        {"a picture every 10 s", VideoRate{1, 10}, 0.0f, VideoRate{1, 10}},
        {"header of a picture a day", std::nullopt, 1.0f / 86400, VideoRate{25, 1}},
        {"header of 0", std::nullopt, 0.0f, VideoRate{25, 1}},
        {"header not a number", std::nullopt, std::nanf(""), VideoRate{25, 1}},
        {"header of 10000", VideoRate{1000, 1}, 10000.0f, VideoRate{25, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChooseVideoRate(row.measured, row.header), row.chosen);
    }
}

TEST(VideoRateTest, FromTheHeadersPicturesPerSecond) {
    struct Row {
        double fps;
        std::optional<VideoRate> rate;
    };
    constexpr double kFloatTolerance = 1e-5;
    const Row rows[] = {
        {25.0, VideoRate{25, 1}},
        {static_cast<double>(29.97f), VideoRate{30000, 1001}},
        {12.5, VideoRate{25, 2}},
        {6.25, VideoRate{25, 4}},
        {static_cast<double>(23.976f), VideoRate{24000, 1001}},
        {0.01, VideoRate{1, 100}},
        {1e9, VideoRate{1000, 1}},    // beyond a picture a ms: no recorder's
        {1e-9, VideoRate{1, 65535}},  // the slowest they state
        {0.0, std::nullopt},
        {-25.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fps);
        EXPECT_EQ(RateOfPicturesPerSecond(row.fps, kFloatTolerance), row.rate);
    }
}

}  // namespace
