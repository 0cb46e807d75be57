// The spans where a recording has neither picture nor sound, found from its frames in file order: a clock set
// forward or both streams lost close; a hole in one stream while the other goes on, or a short pause, does
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CommonGaps.h"

namespace {

// 25 pictures and 25 audio frames of 40 ms a second, interleaved by time, from `fromMs` for `ms`; audio
// stored `audioLateMs` after the pictures of its time.
struct Piece {
    std::int64_t fromMs;
    std::int64_t ms;
    bool pictures = true;
    bool sound = true;
};

CommonGaps Probe(const std::vector<Piece>& pieces, std::int64_t audioLateMs = 0, double pictureMs = 40) {
    struct Frame {
        std::int64_t storedAt;
        bool audio;
        std::int64_t time;
    };
    std::vector<Frame> frames;
    for (const Piece& p : pieces) {
        for (std::int64_t t = p.fromMs; t < p.fromMs + p.ms; t += 40) {
            if (p.pictures) {
                frames.push_back({t, false, t});
            }
            if (p.sound) {
                frames.push_back({t + audioLateMs, true, t});
            }
        }
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.storedAt < b.storedAt; });
    CommonGaps gaps;
    for (const Frame& f : frames) {
        if (f.audio) {
            gaps.AddAudio(f.time, 40);
        } else {
            gaps.AddPicture(f.time);
        }
    }
    gaps.Finish(0, pictureMs);
    return gaps;
}

TEST(CommonGapsTest, ClosedWhereNeitherStreamHasAnything) {
    struct Row {
        const char* name;
        std::vector<Piece> pieces;
        std::int64_t audioLateMs;
        std::int64_t atMs;      // asked at
        std::int64_t closedMs;  // how much lies before
    };
    const Row rows[] = {
        {"continuous", {{0, 10'000}}, 0, 9'000, 0},
        {"clock forward by an hour", {{0, 5'000}, {3'605'000, 5'000}}, 0, 3'606'000, 3'600'000},
        {"half way into the hour", {{0, 5'000}, {3'605'000, 5'000}}, 0, 1'805'000, 1'800'000},
        {"both lost for 3 s", {{0, 5'000}, {8'000, 5'000}}, 0, 9'000, 3'000},
        {"both paused for half a second", {{0, 5'000}, {5'500, 5'000}}, 0, 9'000, 0},
        {"pictures lost for 1.4 s", {{0, 5'000}, {5'000, 1'400, false, true}, {6'400, 5'000}}, 0, 9'000, 0},
        {"sound lost for 1.4 s", {{0, 5'000}, {5'000, 1'400, true, false}, {6'400, 5'000}}, 0, 9'000, 0},
        {"pictures lost, sound stored 2 s late",
         {{0, 5'000}, {5'000, 3'000, false, true}, {8'000, 5'000}},
         2'000,
         12'000,
         0},
        {"clock forward by a day, sound stored 2 s late",
         {{0, 5'000}, {86'405'000, 5'000}},
         2'000,
         86'406'000,
         86'400'000},
        {"sound alone, lost for 2 s",
         {{0, 5'000, false, true}, {7'000, 5'000, false, true}},
         0,
         8'000,
         2'000},
        // Sound from 20 s before the pictures, with nothing from 5 s to 15 s: a span whichever stream is
        // stored first, though no frame stored before the sound lies anywhere near it.
        {"sound 20 s before the pictures, lost 10 s, interleaved",
         {{0, 5'000, false, true}, {15'000, 5'000, false, true}, {20'000, 60'000}},
         0,
         80'000,
         10'000},
        {"sound 20 s before the pictures, lost 10 s, stored after them",
         {{0, 5'000, false, true}, {15'000, 5'000, false, true}, {20'000, 60'000}},
         100'000,
         80'000,
         10'000},
        {"half way into the span before the pictures, sound stored after them",
         {{0, 5'000, false, true}, {15'000, 5'000, false, true}, {20'000, 60'000}},
         100'000,
         10'000,
         5'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Probe(row.pieces, row.audioLateMs).Before(row.atMs), row.closedMs);
    }
}

// A picture lasts the recorder's interval, which the whole recording tells only at the end: sparse pictures
// cover their time, and a jump right after the first picture is no picture's length.
TEST(CommonGapsTest, APictureLastsTheRecordersInterval) {
    const auto pictures = [](const std::vector<std::int64_t>& times, double pictureMs) {
        CommonGaps gaps;
        for (const std::int64_t t : times) {
            gaps.AddPicture(t);
        }
        gaps.Finish(0, pictureMs);
        return gaps;
    };
    std::vector<std::int64_t> tenMinutes;
    for (std::int64_t t = 0; t < 86'400'000; t += 600'000) {
        tenMinutes.push_back(t);
    }
    EXPECT_EQ(pictures(tenMinutes, 600'000).Before(86'400'000), 0) << "a picture every 10 minutes";
    EXPECT_EQ(pictures(tenMinutes, 40).Before(1'200'000), 2 * 599'960) << "40 ms pictures 10 minutes apart";

    // 25 fps for 10 s, the clock 12 hours forward after the first picture and again at 5 s.
    std::vector<std::int64_t> jumped{0};
    for (std::int64_t t = 40; t < 10'000; t += 40) {
        jumped.push_back(t + 43'200'000 + (t >= 5'000 ? 43'200'000 : 0));
    }
    EXPECT_EQ(pictures(jumped, 40).Before(jumped.back()), 2 * 43'200'000);
}

// A frame stored late fills the part of a span it covers, wherever the span lies: sound stored after every
// picture of a recording whose pictures pause for 2 s every 4 s.
TEST(CommonGapsTest, SoundStoredAfterAllPicturesFillsEverySpan) {
    CommonGaps gaps;
    for (std::int64_t t = 0; t < 400'000; t += 40) {
        if (t % 4'000 < 2'000) {
            gaps.AddPicture(t);
        }
    }
    for (std::int64_t t = 0; t < 400'000; t += 40) {
        if (t < 200'000) {
            gaps.AddAudio(t, 40);
        }
    }
    gaps.Finish(0, 40);
    EXPECT_EQ(gaps.Before(200'000), 0) << "sound across the pauses";
    EXPECT_EQ(gaps.Before(400'000), 50 * 1'960) << "no sound in the second half";
}

// The probe's times move onto the output's timeline.
TEST(CommonGapsTest, FinishMovesTheSpans) {
    CommonGaps gaps;
    gaps.AddAudio(-1'000, 500);
    gaps.AddAudio(4'500, 500);
    gaps.Finish(1'000, 40);
    EXPECT_EQ(gaps.Before(500), 0);
    EXPECT_EQ(gaps.Before(1'500), 1'000);
    EXPECT_EQ(gaps.Before(6'000), 5'000);
}

// Random recordings, each handed over in several file orders, against the spans of a plain sweep over all
// their frames sorted by time.
struct RandomFrame {
    bool audio;
    std::int64_t time;  // the probe's timeline
    std::int64_t lengthMs;
    double storedMs;  // where the recorder stored it, on its own clock: file order
};

struct RandomRecording {
    std::vector<RandomFrame> frames;
    double pictureMs;
};

// Up to two minutes of a recorder's time: pictures at 1 to 30 a second (a few recordings one every few
// seconds), sound frames of 20 ms to 1 s starting up to 30 s before or after the pictures, each stream with
// lost runs, both lost at once now and then, and the clock set forward by seconds to hours.
RandomRecording MakeRandomRecording(std::mt19937_64& random) {
    const auto uniform = [&](double from, double to) {
        return std::uniform_real_distribution(from, to)(random);
    };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const double lengthMs = uniform(10'000, 120'000);

    struct Stretch {
        double from;
        double to;
    };
    std::vector<Stretch> bothLost;
    for (int n = static_cast<int>(uniform(0, 5)); n > 0; --n) {
        const double from = uniform(-30'000, lengthMs + 30'000);
        bothLost.push_back({from, from + std::exp(uniform(std::log(300.0), std::log(6'000.0)))});
    }
    std::vector<Stretch> jumps;  // from: where, to: how far
    for (int n = static_cast<int>(uniform(0, 4)); n > 0; --n) {
        jumps.push_back(
            {uniform(-30'000, lengthMs + 30'000), std::exp(uniform(std::log(1'000.0), std::log(1e7)))});
    }
    RandomRecording recording;
    const auto add = [&](bool audio, double at, std::int64_t frameMs) {
        for (const Stretch& lost : bothLost) {
            if (at >= lost.from && at < lost.to) {
                return;
            }
        }
        double time = at;
        for (const Stretch& jump : jumps) {
            time += at >= jump.from ? jump.to : 0;
        }
        recording.frames.push_back({audio, std::llround(time), frameMs, at});
    };

    const int streams = static_cast<int>(uniform(0, 10));  // 0: pictures alone, 1: sound alone
    const double fps = chance(0.1) ? 1'000 / uniform(1'500, 6'000) : uniform(1, 30);
    recording.pictureMs = 1'000 / fps;
    if (streams != 1) {
        for (double at = 0; at < lengthMs; at += recording.pictureMs) {
            if (chance(0.02)) {
                at += recording.pictureMs * std::floor(uniform(1, std::max(4 * fps, 2.0)));
            }
            add(false, at + uniform(-0.2, 0.2) * recording.pictureMs, 0);
        }
    }
    if (streams != 0) {
        const bool steady = chance(0.7);
        std::int64_t frameMs = std::llround(uniform(20, 1'000));
        const double endMs = lengthMs + uniform(-30'000, 30'000);
        for (double at = uniform(-30'000, 30'000); at < endMs; at += static_cast<double>(frameMs)) {
            if (!steady) {
                frameMs = std::llround(uniform(20, 1'000));
            }
            if (chance(0.03)) {
                at += static_cast<double>(frameMs) *
                      std::floor(uniform(1, 4'000.0 / static_cast<double>(frameMs)));
            }
            add(true, at, frameMs);
        }
    }
    return recording;
}

struct ExpectedSpan {
    std::int64_t begin;
    std::int64_t end;
};

// Every frame's covered time sorted, swept for the uncovered stretches over a second.
std::vector<ExpectedSpan> SweptSpans(const RandomRecording& recording) {
    const auto pictureLasts = static_cast<std::int64_t>(std::ceil(recording.pictureMs));
    std::vector<ExpectedSpan> covered;
    for (const RandomFrame& f : recording.frames) {
        covered.push_back({f.time, f.time + (f.audio ? f.lengthMs : pictureLasts)});
    }
    std::sort(covered.begin(), covered.end(),
              [](const ExpectedSpan& a, const ExpectedSpan& b) { return a.begin < b.begin; });
    std::vector<ExpectedSpan> spans;
    std::int64_t coveredUntil = covered.empty() ? 0 : covered.front().begin;
    for (const ExpectedSpan& c : covered) {
        if (c.begin - coveredUntil > 1'000) {
            spans.push_back({coveredUntil, c.begin});
        }
        coveredUntil = std::max(coveredUntil, c.end);
    }
    return spans;
}

TEST(CommonGapsTest, TheSameSpansWhateverOrderTheStreamsAreStoredIn) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 random(seed);
        const RandomRecording recording = MakeRandomRecording(random);
        const std::vector<ExpectedSpan> expected = SweptSpans(recording);
        const std::int64_t shift = std::uniform_int_distribution<std::int64_t>(-5'000, 5'000)(random);
        const auto expectedBefore = [&](std::int64_t time) {
            std::int64_t before = 0;
            for (const ExpectedSpan& span : expected) {
                before += std::clamp(time - shift - span.begin, std::int64_t{0}, span.end - span.begin);
            }
            return before;
        };
        std::vector<std::int64_t> askAt{std::numeric_limits<std::int64_t>::max() / 2};  // the total
        for (const ExpectedSpan& span : expected) {
            for (const std::int64_t at : {span.begin, span.end}) {
                askAt.insert(askAt.end(), {at + shift - 1, at + shift, at + shift + 1});
            }
        }
        if (!recording.frames.empty()) {
            const auto [first, last] = std::minmax_element(
                recording.frames.begin(), recording.frames.end(),
                [](const RandomFrame& a, const RandomFrame& b) { return a.time < b.time; });
            std::uniform_int_distribution<std::int64_t> anywhere(first->time - 10'000, last->time + 10'000);
            for (int n = 0; n < 20; ++n) {
                askAt.push_back(anywhere(random) + shift);
            }
        }

        const bool soundDelayed = std::uniform_int_distribution(0, 1)(random) == 1;
        const double delayMs = 1'000.0 * std::uniform_int_distribution(1, 10)(random);
        const struct {
            const char* name;
            double soundLaterMs;  // in file order, than the pictures of its time
        } orders[] = {
            {"interleaved", 0},
            {"sound first", -1e12},
            {"sound last", 1e12},
            {soundDelayed ? "sound a few seconds behind" : "pictures a few seconds behind",
             soundDelayed ? delayMs : -delayMs},
        };
        for (const auto& order : orders) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + order.name);
            std::vector<RandomFrame> stored = recording.frames;
            for (RandomFrame& f : stored) {
                f.storedMs +=
                    f.audio ? std::max(order.soundLaterMs, 0.0) : std::max(-order.soundLaterMs, 0.0);
            }
            std::stable_sort(stored.begin(), stored.end(), [](const RandomFrame& a, const RandomFrame& b) {
                return a.storedMs < b.storedMs;
            });
            CommonGaps gaps;
            for (const RandomFrame& f : stored) {
                if (f.audio) {
                    gaps.AddAudio(f.time, f.lengthMs);
                } else {
                    gaps.AddPicture(f.time);
                }
            }
            gaps.Finish(shift, recording.pictureMs);
            for (const std::int64_t at : askAt) {
                EXPECT_EQ(gaps.Before(at), expectedBefore(at))
                    << "at " << at << " of " << expected.size() << " spans";
            }
            if (HasFailure()) {
                return;  // the first failing recording says enough
            }
        }
    }
}

}  // namespace
