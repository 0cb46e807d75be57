// The picture rate that an AVI states, against recorders' clocks whose true rate is known: stamped in whole
// ms, jumping, wrapping, or giving too few pictures to tell.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "VideoRate.h"

namespace {

// `count` pictures at `fps`, stamped in whole ms from `first`; `edit` changes the stamps afterwards.
std::vector<std::int32_t> Stamps(double fps, int count, std::int64_t first = 0,
                                 const std::function<void(std::vector<std::int64_t>&)>& edit = {}) {
    std::vector<std::int64_t> ms;
    for (int i = 0; i < count; ++i) {
        ms.push_back(first + std::llround(i * 1000.0 / fps));
    }
    if (edit) {
        edit(ms);
    }
    std::vector<std::int32_t> stamps;
    for (const std::int64_t t : ms) {
        stamps.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(t)));  // the clock wraps
    }
    return stamps;
}

// From `at` on, every stamp moves by `ms`.
std::function<void(std::vector<std::int64_t>&)> Jump(std::size_t at, std::int64_t ms) {
    return [=](std::vector<std::int64_t>& stamps) {
        for (std::size_t i = at; i < stamps.size(); ++i) {
            stamps[i] += ms;
        }
    };
}

TEST(VideoRateTest, MeasuredFromTheTimestamps) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> stamps;
        std::optional<VideoRate> rate;
    };
    const Row rows[] = {
        {"25 fps", Stamps(25, 250), VideoRate{25, 1}},
        {"29.97 fps for 10 s, 33 and 34 ms apart", Stamps(30000.0 / 1001, 300), VideoRate{30000, 1001}},
        {"30 fps for 10 s", Stamps(30, 300), VideoRate{30, 1}},
        {"12.5 fps", Stamps(12.5, 50), VideoRate{25, 2}},
        {"15 fps, 66 and 67 ms apart", Stamps(15, 150), VideoRate{15, 1}},
        {"an unknown rate: 69 ms apart", Stamps(1000.0 / 69, 100), VideoRate{1000, 69}},
        {"clock jumps forward by 5 s", Stamps(25, 250, 0, Jump(100, 5000)), VideoRate{25, 1}},
        {"clock goes back by 3 s", Stamps(25, 250, 0, Jump(100, -3000)), VideoRate{25, 1}},
        {"clock wraps past its end", Stamps(30000.0 / 1001, 300, INT_MAX - 5000), VideoRate{30000, 1001}},
        {"one picture", Stamps(25, 1), std::nullopt},
        {"no picture", {}, std::nullopt},
        {"every picture at the same time", std::vector<std::int32_t>(10, 500), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoRateMeter meter;
        for (const std::int32_t stamp : row.stamps) {
            meter.AddPicture(stamp);
        }
        EXPECT_EQ(meter.Rate(), row.rate);
    }
}

// An hour at a rate of no known kind (69 and 70 ms apart), stamped in whole ms: the fraction found keeps
// the last picture within one picture of where the recorder took it.
TEST(VideoRateTest, AnHourDriftsLessThanAPicture) {
    const double fps = 1000.0 / 69.5;
    const int pictures = static_cast<int>(3600 * fps);
    VideoRateMeter meter;
    for (const std::int32_t stamp : Stamps(fps, pictures)) {
        meter.AddPicture(stamp);
    }
    const auto rate = meter.Rate();
    ASSERT_TRUE(rate);
    const double lastMs = (pictures - 1) * 1000.0 * rate->scale / rate->rate;
    EXPECT_NEAR(lastMs, (pictures - 1) * 1000.0 / fps, 1000.0 / fps);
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
