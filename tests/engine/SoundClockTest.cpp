// The sound clock against recordings whose sound runs at a known rate by the stamps: frames of samples
// counted by the sound's crystal, stamped by a clock that runs slow or fast against it, with what recorders
// do to their stamps (jitter, sound lost for seconds to minutes, single records lost, the clock set forward
// and back).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SoundClock.h"

namespace {

struct SoundCase {
    std::string name{};
    // How far the stamps run against the sound: a second of sound is stamped as `stampScale` seconds.
    double stampScale = 1;
    double seconds = 600;  // of sound, by its own clock
    // The frames' samples, taken in turn.
    std::vector<std::uint32_t> frameSamples = {320};
    int jitterMs = 0;  // each stamp a random -jitterMs to jitterMs ms off
    // Sound lost (no frames) from a second to another, by the sound's clock.
    std::vector<std::pair<double, double>> lost{};
    // Every n-th record lost on its own; 0 for none.
    int loseEvery = 0;
    // The clock set by ms from a second of sound on.
    std::vector<std::pair<double, int>> jumps{};
    // The sound tells no rate (too little of it, or one no crystal makes): it counts as agreeing.
    bool agrees = false;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

// 20 ppm: 12 ms over 10 minutes, well inside what a viewer can tell.
constexpr double kTolerance = 20e-6;

SoundClock Measure(const SoundCase& c) {
    SoundClockMeter meter;
    std::mt19937 random(7);
    const auto jitter = [&] {
        // From the generator's raw output: the distributions' own results differ between libraries.
        return c.jitterMs == 0
                   ? 0
                   : static_cast<int>(random() % static_cast<std::uint32_t>(2 * c.jitterMs + 1)) - c.jitterMs;
    };
    const std::int32_t firstStamp = 123'456;
    std::int64_t sample = 0;  // where the frame starts by the sound's own clock
    for (std::size_t k = 0; sample < static_cast<std::int64_t>(c.seconds * 8000); ++k) {
        const std::uint32_t samples = c.frameSamples[k % c.frameSamples.size()];
        const double second = static_cast<double>(sample) / 8000;
        sample += samples;
        const int offset = jitter();
        bool keep = c.loseEvery == 0 || k % static_cast<std::size_t>(c.loseEvery) != 0 || k == 0;
        for (const auto& [from, to] : c.lost) {
            keep = keep && !(second >= from && second < to);
        }
        if (!keep) {
            continue;
        }
        std::int64_t jumped = 0;
        for (const auto& [at, ms] : c.jumps) {
            jumped += second >= at ? ms : 0;
        }
        const auto stamp = static_cast<std::int32_t>(firstStamp + std::llround(second * 1000 * c.stampScale) +
                                                     jumped + offset);
        meter.AddSound(stamp, samples);
    }
    return meter.Measure();
}

class SoundClockTest : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundClockTest, MeasuresTheSoundsRateByTheStamps) {
    const SoundCase& c = GetParam();
    const SoundClock clock = Measure(c);
    if (c.agrees || c.stampScale == 1) {
        // The stamps keep the sound's time: exactly the rate it is recorded at, so that nothing changes.
        EXPECT_TRUE(clock.AgreesWithStamps()) << clock.SamplesPerSecond();
        EXPECT_EQ(clock.SamplesPerSecond(), 8000);
        return;
    }
    const double expected = 8000 / c.stampScale;
    EXPECT_FALSE(clock.AgreesWithStamps());
    EXPECT_NEAR(clock.SamplesPerSecond() / expected - 1, 0, kTolerance)
        << "measured " << clock.SamplesPerSecond() << ", recorded " << expected;
    // The noise it states holds the truth: within it, the AVI keeps the rate measured on the stamps.
    EXPECT_LE(std::abs(clock.SamplesPerSecond() / expected - 1), clock.Uncertainty());
}

constexpr double kSlow1 = 0.999;
constexpr double kFast1 = 1.001;
constexpr double kSlow5 = 0.995;
constexpr double kFast5 = 1.005;

INSTANTIATE_TEST_SUITE_P(
    Recordings, SoundClockTest,
    testing::Values(SoundCase{.name = "exact_40ms_frames"},
                    SoundCase{.name = "exact_jitter_5ms_holes_and_jumps",
                              .jitterMs = 5,
                              .lost = {{100, 130}, {200, 500}},
                              .loseEvery = 37,
                              .jumps = {{60, 3'600'000}, {140, -3000}}},
                    SoundCase{.name = "slow_0_1pc_20ms_frames", .stampScale = kSlow1, .frameSamples = {160}},
                    SoundCase{.name = "fast_0_1pc_1s_frames_jitter_3ms",
                              .stampScale = kFast1,
                              .frameSamples = {8000},
                              .jitterMs = 3},
                    SoundCase{.name = "slow_0_5pc_jitter_10ms_lost_30s_and_5min",
                              .stampScale = kSlow5,
                              .jitterMs = 10,
                              .lost = {{100, 130}, {250, 550}}},
                    SoundCase{.name = "fast_0_5pc_jumps_forward_and_back_single_losses",
                              .stampScale = kFast5,
                              .jitterMs = 2,
                              .loseEvery = 97,
                              .jumps = {{50, 3'600'000}, {200, -3000}, {300, -20'000}, {400, 4000}}},
                    SoundCase{.name = "slow_0_1pc_1s_frames_lost_records_and_jumps",
                              .stampScale = kSlow1,
                              .frameSamples = {8000},
                              .jitterMs = 4,
                              .loseEvery = 50,
                              .jumps = {{120, 86'400'000}, {300, -60'000}}},
                    SoundCase{.name = "slow_0_5pc_100ms_frames_jitter_of_a_quarter",
                              .stampScale = kSlow5,
                              .frameSamples = {800},
                              .jitterMs = 25},
                    SoundCase{.name = "fast_0_1pc_frames_of_20ms_to_1s",
                              .stampScale = kFast1,
                              .frameSamples = {160, 800, 8000, 320},
                              .jitterMs = 5,
                              .lost = {{300, 310}}},
                    SoundCase{
                        .name = "fast_0_5pc_an_hour", .stampScale = kFast5, .seconds = 3600, .jitterMs = 3},
                    // Eight seconds fix a rate to about 100 ppm at best: not worth following.
                    SoundCase{.name = "too_little_sound", .stampScale = kSlow5, .seconds = 8, .agrees = true},
                    SoundCase{.name = "too_little_sound_between_holes",
                              .stampScale = kSlow5,
                              .seconds = 600,
                              .lost = {{4, 300}, {305, 600}},
                              .agrees = true},
                    // 2% is no crystal's error.
                    SoundCase{.name = "stamps_2pc_slow", .stampScale = 0.98, .agrees = true}),
    [](const testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

}  // namespace
