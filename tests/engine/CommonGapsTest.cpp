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

CommonGaps Probe(const std::vector<Piece>& pieces, std::int64_t audioLateMs = 0) {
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
    gaps.Finish(0);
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

// The probe's times move onto the output's timeline.
TEST(CommonGapsTest, FinishMovesTheSpans) {
    CommonGaps gaps;
    gaps.AddAudio(-1'000, 500);
    gaps.AddAudio(4'500, 500);
    gaps.Finish(1'000);
    EXPECT_EQ(gaps.Before(500), 0);
    EXPECT_EQ(gaps.Before(1'500), 1'000);
    EXPECT_EQ(gaps.Before(6'000), 5'000);
}

}  // namespace
