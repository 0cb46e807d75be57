// The AVI's placement of pictures and sound against recorder clocks whose truth is known: each generated
// from a seed, combining jitter, pictures stamped swapped, in pairs or in bursts, pictures lost singly and
// in runs, a camera off its nominal rate or changing rate, the clock set forward or back, and a sound
// clock that runs off the stamps' with holes in the sound. Each is run through the timeline, the meters
// and the placement as the converter runs a recording, and every picture and sound is then checked
// against where the generator knows it belongs: in the AVI's time (chunk k at k pictures of the stated
// rate, sample n at n / 8000 s), each picture within half an interval plus its own stamp's jitter of its
// stamp, each sound within a picture of its stamp, with one constant offset for each stretch of the clock
// between two jumps (the AVI closes the spans without frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AviPlacement.h"
#include "CommonGaps.h"
#include "PictureClock.h"
#include "SoundClock.h"
#include "Timeline.h"
#include "VideoRate.h"

namespace {

// A frame as the generator made it.
struct Frame {
    bool video = false;
    double captureMs = 0;     // when the camera took it or its first sample was made (the stamps' clock)
    double stampMs = 0;       // what the recorder stamped it with, before any jump of its clock
    std::int64_t jumpMs = 0;  // what the jumps before it add to its stamp
    int stretch = 0;          // how many jumps of the clock come before it
    double intervalMs = 0;    // the camera's interval when it was taken
    std::uint32_t samples = 0;
};

// What one seed made: the frames in the order the recorder stores them, and the truth the checks need.
struct Clock {
    std::uint32_t seed = 0;
    std::string features;
    float headerFps = 25;
    double soundSamplesPerSecond = 8000;  // the sound's clock against the stamps
    std::int64_t firstStamp = 0;
    std::vector<Frame> frames;
};

enum class Camera { Steady, OffNominal, RateChange, Both };

Clock Generate(std::uint32_t seed, Camera camera, bool soundOff) {
    std::mt19937 random(seed);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random);
    };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Clock clock;
    clock.seed = seed;
    std::ostringstream features;

    const double nominals[] = {25, 30000.0 / 1001, 30, 12.5, 15, 10, 5};
    double nominal = nominals[random() % std::size(nominals)];
    const double seconds = uniform(60, 150);
    // The camera's rate at a time (ms): its nominal one, or that of a stretch of another.
    struct Change {
        double from;
        double to;
        double fps;
    };
    std::vector<Change> changes;
    if (camera == Camera::RateChange || camera == Camera::Both) {
        if (chance(0.5)) {
            nominal = 5;  // 5 s at 25 every minute
            for (double at = 20'000; at < seconds * 1000; at += 60'000) {
                changes.push_back({at, at + 5000, 25});
            }
            features << " 5fps_with_25fps_every_minute";
        } else {
            nominal = 25;
            changes.push_back({seconds * 1000 / 3, seconds * 2000 / 3, 12.5});
            features << " 25fps_12.5fps_25fps";
        }
    }
    const double off = camera == Camera::OffNominal || camera == Camera::Both ? uniform(-0.005, 0.005) : 0;
    if (off != 0) {
        features << " camera_off_" << off * 1e6 << "ppm";
    }
    features << " nominal_" << nominal << "fps";
    clock.headerFps = static_cast<float>(nominal);
    const auto intervalAt = [&](double ms) {
        double fps = nominal;
        for (const Change& c : changes) {
            if (ms >= c.from && ms < c.to) {
                fps = c.fps;
            }
        }
        return 1000.0 / (fps * (1 + off));
    };

    // The camera's pictures; the lost ones are never stored.
    std::vector<Frame> pictures;
    const bool loss = chance(0.6);
    const double lossShare = uniform(0.02, 0.2);
    const int longestRun = chance(0.5) ? 1 : 1 + static_cast<int>(random() % 4);
    if (loss) {
        features << " lost_" << std::lround(lossShare * 100) << "pc_runs_up_to_" << longestRun;
    }
    int lostLeft = 0;
    for (double t = 0; t < seconds * 1000; t += intervalAt(t)) {
        Frame f;
        f.video = true;
        f.captureMs = t;
        f.stampMs = t;
        f.intervalMs = intervalAt(t);
        if (lostLeft > 0 || (loss && !pictures.empty() && chance(lossShare / ((longestRun + 1) / 2.0)))) {
            lostLeft = (lostLeft > 0 ? lostLeft : 1 + static_cast<int>(random() % longestRun)) - 1;
            continue;
        }
        pictures.push_back(f);
    }

    // How each stored picture's stamp differs from its capture: one disturbance a picture.
    std::vector<bool> disturbed(pictures.size(), false);
    const auto consecutive = [&](std::size_t i, std::size_t n) {
        for (std::size_t k = i; k < i + n; ++k) {
            if (k >= pictures.size() || disturbed[k] ||
                (k > i && pictures[k].captureMs - pictures[k - 1].captureMs > 1.5 * pictures[k].intervalMs)) {
                return false;
            }
        }
        return true;
    };
    if (chance(0.4)) {
        // Pairs: in a stretch of the recording, every second picture stamped late.
        const double share = uniform(0.3, 0.6);
        const double from = uniform(0, seconds * 500);
        const double to = from + uniform(5000, seconds * 500);
        features << " pairs_" << std::lround(share * 100) << "pc_late";
        for (std::size_t i = 1; i < pictures.size(); i += 2) {
            if (pictures[i].captureMs >= from && pictures[i].captureMs < to) {
                pictures[i].stampMs += std::round(share * pictures[i].intervalMs);
                disturbed[i] = true;
            }
        }
    }
    if (chance(0.4)) {
        // Bursts of 2 or 3 pictures stamped together, 1 ms apart, each within one interval of its capture.
        features << " bursts";
        for (std::size_t i = 0; i + 3 < pictures.size(); ++i) {
            const std::size_t n = 2 + random() % 2;
            if (chance(0.02) && consecutive(i, n)) {
                const double middle = (pictures[i].captureMs + pictures[i + n - 1].captureMs) / 2;
                for (std::size_t k = 0; k < n; ++k) {
                    pictures[i + k].stampMs = std::round(middle) + static_cast<double>(k) - 1;
                    disturbed[i + k] = true;
                }
                i += n;
            }
        }
    }
    if (chance(0.4)) {
        // Neighbours stamped out of order by jitter: the first late and the second early, each by a little
        // more than half an interval, as jitter of that size swaps them.
        features << " swapped_neighbours";
        for (std::size_t i = 0; i + 2 < pictures.size(); ++i) {
            if (chance(0.01) && consecutive(i, 2)) {
                const double by =
                    std::ceil(0.5 * pictures[i].intervalMs) + 1 + static_cast<double>(random() % 3);
                pictures[i].stampMs += by;
                pictures[i + 1].stampMs -= by;
                disturbed[i] = disturbed[i + 1] = true;
                i += 2;
            }
        }
    }
    if (chance(0.7)) {
        // Jitter up to 20 ms, and at most 40% of the interval: beyond that, no rule tells lost pictures from
        // another rate.
        const double most = std::min(20.0, std::floor(0.4 * 1000 / (nominal * 1.005)));
        const int jitter = static_cast<int>(uniform(2, most));
        features << " jitter_" << jitter << "ms";
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (!disturbed[i]) {
                pictures[i].stampMs +=
                    static_cast<double>(static_cast<int>(random() % (2 * jitter + 1)) - jitter);
            }
        }
    }

    // The sound: frames of 20-500 ms from a clock of its own, with holes.
    clock.soundSamplesPerSecond = soundOff ? 8000 * (1 + uniform(-0.005, 0.005)) : 8000;
    if (soundOff) {
        features << " sound_" << clock.soundSamplesPerSecond << "_per_s";
    }
    const auto frameSamples = static_cast<std::uint32_t>(160 * (1 + random() % 25));
    const double lead = uniform(-500, 500);
    const bool holes = chance(0.4);
    features << " sound_frames_" << frameSamples / 8 << "ms" << (holes ? "_with_holes" : "");
    std::vector<Frame> sounds;
    double holeUntil = -1;
    for (std::uint64_t first = 0;; first += frameSamples) {
        Frame f;
        f.captureMs = lead + static_cast<double>(first) * 1000 / clock.soundSamplesPerSecond;
        if (f.captureMs >= seconds * 1000) {
            break;
        }
        f.stampMs = f.captureMs;
        f.samples = frameSamples;
        f.intervalMs = intervalAt(std::max(f.captureMs, 0.0));
        if (holes && holeUntil < f.captureMs && chance(0.005)) {
            holeUntil = f.captureMs + uniform(100, 3000);
        }
        if (f.captureMs < holeUntil) {
            continue;
        }
        sounds.push_back(f);
    }

    // The clock set forward (seconds to days) or back (2 s and more), both streams together.
    struct Jump {
        double at;
        std::int64_t ms;
    };
    std::vector<Jump> jumps;
    const int jumpCount = chance(0.5) ? 1 + static_cast<int>(random() % 2) : 0;
    for (int j = 0; j < jumpCount; ++j) {
        const double at = uniform(0.1, 0.9) * seconds * 1000;
        std::int64_t ms = 0;
        switch (random() % 4) {
            case 0:
                ms = static_cast<std::int64_t>(uniform(2000, 60'000));
                break;
            case 1:
                ms = static_cast<std::int64_t>(uniform(3'600'000, 3 * 86'400'000.0));
                break;
            case 2:
                ms = -2000 - static_cast<std::int64_t>(uniform(0, 1000));
                break;
            default:
                ms = -static_cast<std::int64_t>(uniform(3000, 3'600'000));
                break;
        }
        jumps.push_back({at, ms});
        features << " jump_" << ms << "ms_at_" << std::lround(at) << "ms";
    }
    std::sort(jumps.begin(), jumps.end(), [](const Jump& a, const Jump& b) { return a.at < b.at; });
    for (std::vector<Frame>* stream : {&pictures, &sounds}) {
        for (Frame& f : *stream) {
            for (const Jump& j : jumps) {
                if (f.captureMs >= j.at) {
                    f.jumpMs += j.ms;
                    ++f.stretch;
                }
            }
        }
    }

    // Stored as taken, each stream in its order.
    std::merge(pictures.begin(), pictures.end(), sounds.begin(), sounds.end(),
               std::back_inserter(clock.frames),
               [](const Frame& a, const Frame& b) { return a.captureMs < b.captureMs; });
    // Anywhere on the recorder's 32-bit clock, near its wrap too.
    clock.firstStamp = static_cast<std::int64_t>(random()) - (chance(0.2) ? 0 : (std::int64_t{1} << 31));
    clock.features = features.str();
    return clock;
}

std::int32_t Stamp(const Clock& clock, const Frame& f) {
    const std::int64_t ms = clock.firstStamp + std::llround(f.stampMs) + f.jumpMs;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

// The probe pass and the playback pass over the frames, as the converter makes them, and where the AVI
// plays each (ms of the AVI's time).
std::vector<double> Place(const Clock& clock, std::string& stated) {
    Timeline timeline;
    PictureClockMeter pictureMeter;
    SoundClockMeter soundMeter;
    CommonGaps gaps;
    std::optional<std::int64_t> firstVideo;
    std::optional<std::int64_t> firstAudio;
    for (const Frame& f : clock.frames) {
        if (f.video) {
            const Timeline::VideoTime stamped = *timeline.StampVideo(Stamp(clock, f), true);
            const std::int64_t time = stamped.time;
            firstVideo = firstVideo.value_or(time);
            pictureMeter.AddPicture(Stamp(clock, f), time, stamped.clockBack);
            gaps.AddPicture(time);
        } else {
            const std::int64_t ms = f.samples / 8;
            const std::int64_t time = timeline.StampAudio(Stamp(clock, f), ms);
            firstAudio = firstAudio.value_or(time);
            soundMeter.AddSound(Stamp(clock, f), f.samples);
            gaps.AddAudio(time, ms);
        }
    }
    timeline.Restart();
    PictureClock pictures = pictureMeter.Measure(clock.headerFps);
    pictures.Shift(timeline.Shift());
    gaps.Finish(timeline.Shift(), pictures.IntervalMs());
    const SoundClock sound = soundMeter.Measure();
    const auto shifted = [&](std::optional<std::int64_t> t) {
        return t ? std::optional(*t + timeline.Shift()) : std::nullopt;
    };
    const AviPlacement placement(pictures, sound, gaps, shifted(firstVideo), shifted(firstAudio));
    const VideoRate rate = AviPlacement::StatedRate(pictures, sound);
    stated = std::to_string(rate.rate) + "/" + std::to_string(rate.scale) + " fps, jitter " +
             std::to_string(pictures.JitterMs()) + " ms, sound " + std::to_string(sound.SamplesPerSecond());

    // The times first, as the writer holds each picture back until the next one's time is known.
    std::vector<std::int64_t> times;
    for (const Frame& f : clock.frames) {
        times.push_back(f.video ? timeline.StampVideo(Stamp(clock, f), true)->time
                                : timeline.StampAudio(Stamp(clock, f), f.samples / 8));
    }
    std::vector<double> played(clock.frames.size());
    std::int64_t nextChunk = placement.LeadPictures();
    std::int64_t samples = placement.LeadSilence();
    std::optional<std::size_t> held;
    std::size_t count = 0;  // pictures placed
    for (std::size_t i = 0; i <= clock.frames.size(); ++i) {
        if (i < clock.frames.size() && !clock.frames[i].video) {
            samples += placement.SilenceBefore(times[i], samples);
            played[i] = static_cast<double>(samples) / 8;
            samples += clock.frames[i].samples;
            continue;
        }
        if (held) {
            const auto following = i < clock.frames.size() ? std::optional(times[i]) : std::nullopt;
            const std::int64_t chunk = placement.PictureChunk(times[*held], nextChunk, following, count++);
            played[*held] = static_cast<double>(chunk) * 1000.0 * rate.scale / rate.rate;
            nextChunk = chunk + 1;
        }
        held = i;
    }
    return played;
}

// Stamps are whole ms, and the timeline moves a picture stamped at or before the one before it a ms past.
constexpr double kRoundingMs = 2;

// Whether one offset for each stretch puts every frame within its bound of its truth; what stands in the
// way where none does.
std::string Check(const Clock& clock, const std::vector<double>& played) {
    // A second of the stamps plays as samplesPerSecond / 8000 s of the AVI, which the sound sets.
    const double scale = clock.soundSamplesPerSecond / 8000;
    const int stretches = clock.frames.empty() ? 0 : 1 + clock.frames.back().stretch;
    for (int s = 0; s < stretches; ++s) {
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
        std::size_t lowAt = 0;
        std::size_t highAt = 0;
        for (std::size_t i = 0; i < clock.frames.size(); ++i) {
            const Frame& f = clock.frames[i];
            if (f.stretch != s) {
                continue;
            }
            const double bound =
                f.video ? f.intervalMs / 2 + std::abs(f.stampMs - f.captureMs) : f.intervalMs;
            const double offset = played[i] - f.stampMs * scale;
            if (offset - (bound * scale + kRoundingMs) > low) {
                low = offset - (bound * scale + kRoundingMs);
                lowAt = i;
            }
            if (offset + (bound * scale + kRoundingMs) < high) {
                high = offset + (bound * scale + kRoundingMs);
                highAt = i;
            }
        }
        if (low > high) {
            std::ostringstream why;
            const auto describe = [&](std::size_t i) {
                const Frame& f = clock.frames[i];
                why << (f.video ? "picture" : "sound") << " taken at " << f.captureMs << " ms, stamped "
                    << f.stampMs << " ms, plays at " << played[i] << " ms";
            };
            why << "stretch " << s << ": ";
            describe(lowAt);
            why << "; ";
            describe(highAt);
            why << "; " << low - high << " ms too far apart";
            return why.str();
        }
    }
    return "";
}

void ExpectPlacedByTheirTruth(Camera camera, std::uint32_t firstSeed, int count) {
    int failed = 0;
    for (std::uint32_t seed = firstSeed; seed < firstSeed + static_cast<std::uint32_t>(count); ++seed) {
        const Camera kind = camera == Camera::Steady ? camera : static_cast<Camera>(1 + seed % 3);
        // Every second clock's sound runs off the stamps'.
        const Clock clock = Generate(seed, kind, seed % 2 == 0);
        std::string stated;
        const std::vector<double> played = Place(clock, stated);
        const std::string why = Check(clock, played);
        if (!why.empty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ":" << clock.features << "\n  stated " << stated << "\n  "
                          << why;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << count << " clocks";
}

TEST(ClockMixTest, DISABLED_CamerasOnTheirNominalRate) { ExpectPlacedByTheirTruth(Camera::Steady, 1, 200); }

TEST(ClockMixTest, DISABLED_CamerasOffNominalOrChangingRate) {
    ExpectPlacedByTheirTruth(Camera::OffNominal, 1001, 200);
}

}  // namespace
