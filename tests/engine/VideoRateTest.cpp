// The picture rate that an AVI states, against recorders' clocks whose true rate is known: stamped in whole
// ms, jumping, wrapping, or giving too few pictures to tell.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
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

// Every stamp moves by up to `maxMs` either way, at random.
std::function<void(std::vector<std::int64_t>&)> Jitter(int maxMs, unsigned seed) {
    return [=](std::vector<std::int64_t>& stamps) {
        std::mt19937 random(seed);
        for (std::int64_t& t : stamps) {
            t += static_cast<std::int64_t>(random() % (2 * maxMs + 1)) - maxMs;
        }
    };
}

// Every second picture is stamped `ms` late.
std::function<void(std::vector<std::int64_t>&)> Pairs(int ms) {
    return [=](std::vector<std::int64_t>& stamps) {
        for (std::size_t i = 1; i < stamps.size(); i += 2) {
            stamps[i] += ms;
        }
    };
}

// Pictures stamped in bursts of `n` 1 ms apart, at the time of the burst's last picture.
std::function<void(std::vector<std::int64_t>&)> Bursts(std::size_t n) {
    return [=](std::vector<std::int64_t>& stamps) {
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const std::size_t last = std::min(i - i % n + n - 1, stamps.size() - 1);
            stamps[i] = stamps[last] - static_cast<std::int64_t>(last - i);
        }
    };
}

// One stamp moves.
std::function<void(std::vector<std::int64_t>&)> Move(std::size_t at, std::int64_t ms) {
    return [=](std::vector<std::int64_t>& stamps) { stamps[at] += ms; };
}

// The pictures from each first to before each second index are lost.
std::function<void(std::vector<std::int64_t>&)> Lose(std::vector<std::pair<std::size_t, std::size_t>> spans) {
    return [=](std::vector<std::int64_t>& stamps) {
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            stamps.erase(stamps.begin() + static_cast<std::ptrdiff_t>(span->first),
                         stamps.begin() + static_cast<std::ptrdiff_t>(span->second));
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
        // Recorder clocks off the grid: the rate is the recording's mean whatever a single step says.
        {"25 fps, each picture within 12 ms of its time", Stamps(25, 500, 0, Jitter(12, 1)),
         VideoRate{25, 1}},
        {"25 fps, within 20 ms", Stamps(25, 500, 0, Jitter(20, 2)), VideoRate{25, 1}},
        {"29.97 fps, within 12 ms", Stamps(30000.0 / 1001, 600, 0, Jitter(12, 3)), VideoRate{30000, 1001}},
        {"12.5 fps, within 20 ms", Stamps(12.5, 250, 0, Jitter(20, 4)), VideoRate{25, 2}},
        {"25 fps in pairs, 65 and 15 ms apart", Stamps(25, 500, 0, Pairs(25)), VideoRate{25, 1}},
        {"25 fps in pairs 5 ms apart", Stamps(25, 500, 0, Pairs(35)), VideoRate{25, 1}},
        {"25 fps in bursts of four", Stamps(25, 500, 0, Bursts(4)), VideoRate{25, 1}},
        {"a first step of 1 ms", Stamps(25, 250, 0, Move(0, 39)), VideoRate{25, 1}},
        {"clock forward by an hour after the first picture", Stamps(25, 250, 0, Jump(1, 3'600'000)),
         VideoRate{25, 1}},
        {"clock back by 3 s after the first picture", Stamps(25, 250, 0, Jump(1, -3000)), VideoRate{25, 1}},
        {"1.4 s of pictures lost, twice", Stamps(25, 500, 0, Lose({{100, 135}, {300, 335}})),
         VideoRate{25, 1}},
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
        const auto measured = meter.Measure();
        EXPECT_EQ(measured ? std::optional(measured->rate) : std::nullopt, row.rate);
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
    const auto rate = meter.Measure();
    ASSERT_TRUE(rate);
    const double lastMs = (pictures - 1) * 1000.0 * rate->rate.scale / rate->rate.rate;
    EXPECT_NEAR(lastMs, (pictures - 1) * 1000.0 / fps, 1000.0 / fps);
}

// The grid's place at the start: a first picture stamped off its time is put back on the grid of the
// others; jitter and pairs move it by no more than their own size.
TEST(VideoRateTest, GridPlacesTheFirstPicture) {
    struct Row {
        const char* name;
        std::vector<std::int32_t> stamps;
        double offsetMs;
        double toleranceMs;
    };
    const Row rows[] = {
        {"on the grid", Stamps(25, 250), 0, 0.5},
        {"first picture 39 ms late", Stamps(25, 250, 0, Move(0, 39)), -39, 2},
        {"first picture 30 ms early", Stamps(25, 250, 0, Move(0, -30)), 30, 2},
        {"pairs 5 ms apart", Stamps(25, 250, 0, Pairs(35)), 17.5, 2},
        {"within 12 ms", Stamps(25, 250, 0, Jitter(12, 5)), 0, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoRateMeter meter;
        for (const std::int32_t stamp : row.stamps) {
            meter.AddPicture(stamp);
        }
        const auto measured = meter.Measure();
        ASSERT_TRUE(measured);
        EXPECT_EQ(measured->rate, (VideoRate{25, 1}));
        EXPECT_NEAR(measured->firstPictureOffsetMs, row.offsetMs, row.toleranceMs);
    }
}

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
        {"a picture an hour measured", VideoRate{1, 3600}, 15.0f, VideoRate{15, 1}},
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
