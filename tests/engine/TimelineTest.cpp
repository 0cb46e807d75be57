// The output timeline against recordings whose true capture times are known: whatever the recorder's clock
// did, each frame must land at its capture time (plus the gaps of a clock that jumped forward), counted from
// the earliest frame kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <vector>

#include "Timeline.h"

namespace {

struct Frame {
    bool audio = false;
    std::int64_t capture = 0;  // ms, when the recorder took it
    std::int32_t stamp = 0;    // what the recorder's clock said
    bool key = false;
    std::int64_t durationMs = 0;  // audio: its samples' length
    std::int64_t expected = -1;   // its output time; -1 for a frame left out
};

// Video every videoMs from videoStart, each keyEvery-th a key frame, and audio frames of audioMs from 0,
// until endMs, stored in capture order (audio first at equal times), stamped by a true clock; each frame
// expected at its capture time.
std::vector<Frame> Recording(int videoMs, int audioMs, int endMs, int videoStart = 0, int keyEvery = 10) {
    std::vector<Frame> frames;
    for (int t = 0, i = 0; audioMs > 0 && t < endMs; t += audioMs, ++i) {
        frames.push_back({true, t, t, false, audioMs, t});
    }
    for (int t = videoStart, i = 0; t < endMs; t += videoMs, ++i) {
        frames.push_back({false, t, t, i % keyEvery == 0, 0, t});
    }
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
        return a.capture < b.capture || (a.capture == b.capture && a.audio && !b.audio);
    });
    return frames;
}

// The recorder's clock jumps by jumpMs from the frame captured at atMs on, in file order; a jump forward
// stays in the output.
void Jump(std::vector<Frame>& frames, int jumpMs, int atMs) {
    const auto first =
        std::find_if(frames.begin(), frames.end(), [atMs](const Frame& f) { return f.capture >= atMs; });
    for (auto it = first; it != frames.end(); ++it) {
        it->stamp += jumpMs;
        if (jumpMs > 0) {
            it->expected += jumpMs;
        }
    }
}

std::vector<Frame> Jumped(std::vector<Frame> frames, int jumpMs, int atMs) {
    Jump(frames, jumpMs, atMs);
    return frames;
}

// Hands every frame to the timeline once; the output times, none for a frame left out.
std::vector<std::optional<std::int64_t>> Pass(Timeline& timeline, const std::vector<Frame>& frames) {
    std::vector<std::optional<std::int64_t>> times;
    for (const Frame& f : frames) {
        times.push_back(f.audio ? std::optional(timeline.StampAudio(f.stamp, f.durationMs))
                                : timeline.StampVideo(f.stamp, f.key));
    }
    return times;
}

struct Case {
    const char* name;
    std::function<std::vector<Frame>()> make;
};

TEST(Timeline, FramesLandAtTheirCaptureTimes) {
    const Case cases[] = {
        {"true clock", [] { return Recording(40, 40, 3000); }},
        {"clock back 3 s", [] { return Jumped(Recording(40, 40, 6000), -3000, 2000); }},
        {"clock back 600 ms twice",
         [] {
             auto f = Recording(40, 40, 6000);
             Jump(f, -600, 1000);
             Jump(f, -600, 3000);
             return f;
         }},
        {"clock back, audio leading the video by 300 ms",
         [] { return Jumped(Recording(40, 40, 6000, 300), -3000, 2000); }},
        {"clock back at 12.5 fps, between two pictures",
         [] { return Jumped(Recording(80, 40, 6000), -3000, 2020); }},
        {"clock back 150 ms, audio frames of 100 ms",
         [] { return Jumped(Recording(40, 100, 4000), -150, 2000); }},
        {"clock forward 3 s", [] { return Jumped(Recording(40, 40, 4000), 3000, 1000); }},
        {"clock forward, then back to where it was",
         [] {
             auto f = Recording(40, 40, 5000);
             Jump(f, 3000, 1000);
             Jump(f, -3000, 3000);
             for (Frame& frame : f) {
                 frame.expected = frame.capture >= 1000 ? frame.capture + 3000 : frame.capture;
             }
             return f;
         }},
        {"clock wrapping past INT32_MAX",
         [] {
             auto f = Recording(40, 40, 3000);
             for (Frame& frame : f) {
                 frame.stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(INT32_MAX) - 1000u +
                                                         static_cast<std::uint32_t>(frame.stamp));
             }
             return f;
         }},
        {"clock back, an audio frame stamped before the jump stored after it",
         [] {
             auto f = Recording(40, 40, 4000);
             Jump(f, -3000, 2000);
             // The pictures are stored one frame ahead: the first one past the jump comes before the last
             // audio frame stamped before it.
             const auto from =
                 std::find_if(f.begin(), f.end(), [](const Frame& x) { return x.capture == 1960; });
             std::stable_partition(from, from + 4, [](const Frame& x) { return !x.audio; });
             return f;
         }},
        {"audio stamped before the first key frame, stored after it",
         [] {
             auto f = Recording(40, 40, 2000, 120);
             // The audio frames stamped before the first picture, and the one beside it, are stored after it.
             std::rotate(f.begin(), f.begin() + 4, f.begin() + 5);
             return f;
         }},
        {"pictures before the first key frame left out",
         [] {
             // A recording cut in the middle of a group of pictures: its first key frame comes at 400 ms.
             auto f = Recording(40, 40, 2000);
             std::erase_if(f, [](const Frame& x) { return x.capture < 200; });
             for (Frame& frame : f) {
                 if (!frame.audio && frame.capture < 400) {
                     frame.expected = -1;
                 }
             }
             return f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> frames = c.make();
        Timeline timeline;
        const auto probe = Pass(timeline, frames);
        timeline.Restart();
        const auto play = Pass(timeline, frames);

        // The earliest frame kept is the output's 0.
        std::int64_t start = INT64_MAX;
        for (const Frame& f : frames) {
            if (f.expected >= 0) {
                start = std::min(start, f.expected);
            }
        }
        std::optional<std::int64_t> lastAudio, lastVideo;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            SCOPED_TRACE(testing::Message() << (f.audio ? "audio" : "video") << " captured at " << f.capture);
            if (f.expected < 0) {
                EXPECT_FALSE(play[i].has_value());
                continue;
            }
            ASSERT_TRUE(play[i].has_value());
            EXPECT_EQ(*play[i], f.expected - start);
            // The probe pass's times are the same moved by the shift (the MP4 writer's audio relies on it).
            ASSERT_TRUE(probe[i].has_value());
            EXPECT_EQ(*probe[i] + timeline.Shift(), *play[i]);
            auto& last = f.audio ? lastAudio : lastVideo;
            if (last) {
                EXPECT_GT(*play[i], *last);
            }
            last = play[i];
        }
    }
}

// A recorder stamps its audio when each frame arrives, a few ms off its true time. At a jump back, whichever
// stream meets it first decides by how much the output moves, and the other stream must move by exactly as
// much: the picture-to-sound offset after the jump is the one the recording had before it.
TEST(Timeline, BothStreamsMoveByTheSameAmountAtAJumpBack) {
    for (const bool audioFirst : {true, false}) {
        SCOPED_TRACE(audioFirst ? "audio meets the jump first" : "video meets the jump first");
        std::vector<Frame> frames = Recording(40, 40, 4000);
        int j = 0;
        for (Frame& f : frames) {
            if (f.audio) {
                f.stamp += (j++ % 3 - 1) * 3;  // -3, 0, +3 ms
            }
        }
        if (!audioFirst) {
            std::stable_partition(frames.begin(), frames.end(), [](const Frame& f) { return !f.audio; });
            std::stable_sort(frames.begin(), frames.end(),
                             [](const Frame& a, const Frame& b) { return a.capture < b.capture; });
        }
        Jump(frames, -3000, 2000);
        Timeline timeline;
        Pass(timeline, frames);
        timeline.Restart();
        const auto play = Pass(timeline, frames);
        std::optional<std::int64_t> moved;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            ASSERT_TRUE(play[i].has_value());
            // The stamps count from the first frame, an audio frame stamped 3 ms early.
            const std::int64_t own = f.stamp + 3;
            if (f.capture < 2000) {
                EXPECT_EQ(*play[i], own) << f.capture;
            } else {
                moved = moved.value_or(*play[i] - own);
                EXPECT_EQ(*play[i] - own, *moved) << (f.audio ? "audio " : "video ") << f.capture;
            }
        }
        ASSERT_TRUE(moved.has_value());
        EXPECT_NEAR(static_cast<double>(*moved), 3000.0, 3.0);
    }
}

}  // namespace
