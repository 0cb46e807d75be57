// The output timeline against recordings whose true capture times are known: whatever the recorder's clock
// did, each frame must land at its capture time (plus the gaps of a clock that jumped forward), counted from
// the earliest frame kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <random>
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
    bool clockBack = false;       // video: the first picture after the recorder's clock was set back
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
    bool pictureSeen = false;
    for (auto it = first; it != frames.end(); ++it) {
        it->stamp += jumpMs;
        if (jumpMs > 0) {
            it->expected += jumpMs;
        }
        if (!it->audio && !pictureSeen) {
            it->clockBack = jumpMs < 0;
            pictureSeen = true;
        }
    }
}

std::vector<Frame> Jumped(std::vector<Frame> frames, int jumpMs, int atMs) {
    Jump(frames, jumpMs, atMs);
    return frames;
}

// The frame of one kind captured at captureMs is stamped msBefore before the one of its kind before it, as
// jitter stamps neighbours out of order: it comes 1 ms after that one, and nothing else moves.
std::vector<Frame> StampedBefore(std::vector<Frame> frames, bool audio, int captureMs, int msBefore) {
    const Frame* before = nullptr;
    for (Frame& f : frames) {
        if (f.audio != audio) {
            continue;
        }
        if (f.capture == captureMs) {
            f.stamp = before->stamp - msBefore;
            f.expected = before->expected + 1;
            break;
        }
        before = &f;
    }
    return frames;
}

// Every picture stamped up to maxMs off its capture time, at random: neighbours stamped out of order keep
// their stream rising, 1 ms after the one before, and every other picture keeps its stamp.
std::vector<Frame> Jittered(std::vector<Frame> frames, int maxMs, unsigned seed) {
    std::mt19937 random(seed);
    std::optional<std::int64_t> before;
    for (Frame& f : frames) {
        if (!f.audio) {
            f.stamp += static_cast<std::int32_t>(random() % (2 * maxMs + 1)) - maxMs;
            f.expected = before ? std::max<std::int64_t>(f.stamp, *before + 1) : f.stamp;
            before = f.expected;
        }
    }
    return frames;
}

// What the timeline gives a frame: its time, none for a frame left out, and for a picture whether the clock
// was set back before it.
struct Stamped {
    std::optional<std::int64_t> time;
    bool clockBack = false;
};

// Hands every frame to the timeline once.
std::vector<Stamped> Pass(Timeline& timeline, const std::vector<Frame>& frames) {
    std::vector<Stamped> stamped;
    for (const Frame& f : frames) {
        if (f.audio) {
            stamped.push_back({timeline.StampAudio(f.stamp, f.durationMs)});
        } else if (const auto video = timeline.StampVideo(f.stamp, f.key)) {
            stamped.push_back({video->time, video->clockBack});
        } else {
            stamped.push_back({});
        }
    }
    return stamped;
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
        {"clock back 2 s", [] { return Jumped(Recording(40, 40, 6000), -2000, 2000); }},
        {"clock back an hour", [] { return Jumped(Recording(40, 40, 6000), -3'600'000, 2000); }},
        {"clock back 150 ms, audio frames of 100 ms",
         [] {
             // The first sound past the jump steps back 50 ms from the one before, as jitter may: it only
             // comes 1 ms after that one. The picture past it steps back 110 ms, more than jitter does, and
             // the sound after it follows the pictures into the new stretch.
             auto f = Jumped(Recording(40, 100, 4000), -150, 2000);
             for (Frame& frame : f) {
                 if (frame.audio && frame.capture == 2000) {
                     frame.expected = 1901;
                 }
             }
             return f;
         }},
        {"clock back 150 ms at 12.5 fps, audio frames of 20 ms",
         [] {
             // The first picture past the jump steps back 70 ms from the one before, as jitter may at this
             // rate: it only comes 1 ms after that one. The sound after it steps back 130 ms, more than
             // jitter does, and the next picture follows the sound into the new stretch: the first that the
             // picture clock hears of the set back.
             auto f = Jumped(Recording(80, 20, 4000, 10), -150, 2005);
             for (Frame& frame : f) {
                 if (!frame.audio && frame.capture == 2010) {
                     frame.expected = 1931;
                     frame.clockBack = false;
                 }
                 frame.clockBack = frame.clockBack || (!frame.audio && frame.capture == 2090);
             }
             return f;
         }},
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
        {"clock back 3 s during a hole in the sound",
         [] {
             // The sound is missing from 1 s before the jump to 3 s after it: where it was expected, the
             // sound after the hole lies nearer the stretch before the jump.
             auto f = Jumped(Recording(40, 40, 10'000), -3000, 4000);
             std::erase_if(f,
                           [](const Frame& x) { return x.audio && x.capture >= 3000 && x.capture < 7000; });
             return f;
         }},
        {"audio stamped before the first key frame, stored after it",
         [] {
             auto f = Recording(40, 40, 2000, 120);
             // The audio frames stamped before the first picture, and the one beside it, are stored after it.
             std::rotate(f.begin(), f.begin() + 4, f.begin() + 5);
             return f;
         }},
        {"a picture stamped 1 ms before the one before it",
         [] { return StampedBefore(Recording(40, 40, 3000), false, 1040, 1); }},
        {"a picture stamped 30 ms before the one before it",
         [] { return StampedBefore(Recording(40, 40, 3000), false, 1040, 30); }},
        {"a picture stamped 70 ms before the one before it, at 12.5 fps",
         [] { return StampedBefore(Recording(80, 40, 3000), false, 1040, 70); }},
        {"a picture stamped 30 ms before the one before it, just before the clock goes back",
         [] { return StampedBefore(Jumped(Recording(40, 40, 6000), -3000, 2000), false, 1960, 30); }},
        {"pictures stamped 1 ms and 30 ms before the ones before them, without sound",
         [] {
             return StampedBefore(StampedBefore(Recording(40, 0, 3000), false, 1040, 1), false, 2000, 30);
         }},
        {"30 fps within 20 ms, without sound", [] { return Jittered(Recording(33, 0, 60'000), 20, 1); }},
        {"50 fps within 20 ms", [] { return Jittered(Recording(20, 40, 60'000), 20, 2); }},
        {"a sound stamped 30 ms before the one before it",
         [] { return StampedBefore(Recording(40, 40, 3000), true, 1040, 30); }},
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
                EXPECT_FALSE(play[i].time.has_value());
                continue;
            }
            ASSERT_TRUE(play[i].time.has_value());
            EXPECT_EQ(*play[i].time, f.expected - start);
            // The probe pass's times are the same moved by the shift (the MP4 writer's audio relies on it).
            ASSERT_TRUE(probe[i].time.has_value());
            EXPECT_EQ(*probe[i].time + timeline.Shift(), *play[i].time);
            // The picture clock learns of the set back from the probe pass.
            EXPECT_EQ(probe[i].clockBack, f.clockBack);
            auto& last = f.audio ? lastAudio : lastVideo;
            if (last) {
                EXPECT_GT(*play[i].time, *last);
            }
            last = play[i].time;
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
            ASSERT_TRUE(play[i].time.has_value());
            const std::int64_t time = *play[i].time;
            // The stamps count from the first frame, an audio frame stamped 3 ms early.
            const std::int64_t own = f.stamp + 3;
            if (f.capture < 2000) {
                EXPECT_EQ(time, own) << f.capture;
            } else {
                moved = moved.value_or(time - own);
                EXPECT_EQ(time - own, *moved) << (f.audio ? "audio " : "video ") << f.capture;
            }
        }
        ASSERT_TRUE(moved.has_value());
        EXPECT_NEAR(static_cast<double>(*moved), 3000.0, 3.0);
    }
}

}  // namespace
