// The spans where a recording has neither picture nor sound, found from its frames in file order: a clock set
// forward or both streams lost close; a hole in one stream while the other goes on, or a short pause, does
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

}  // namespace
