// Pause, resume and release while the library's thread delivers frames: pause holds every callback back,
// resume neither repeats nor loses a frame, and no callback follows the return of Play_Release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <tuple>

#include "PlayerTestSupport.h"
#include "TempFolder.h"

namespace {

using namespace playtest;
using namespace std::chrono_literals;

using FrameKey = std::tuple<int32_t, int32_t>;  // type and timestamp: unique in a pattern recording

// A hang guard, not a speed target: well under the case's limit, so that a test waiting on a broken library
// says what it waited for.
constexpr auto kPatience = 20s;

// Counts and records frames; each callback takes a little while, so that the test's pauses fall in the
// middle of the file.
struct Watcher {
    std::mutex mutex;
    std::condition_variable changed;
    // Written by the library's thread, read by the test; under mutex.
    std::vector<FrameKey> keys;
    int ends = 0;
    // Set by the test, read by callbacks.
    std::atomic<bool> paused{false};
    std::atomic<int> pauseAtFrame{-1};  // the callback pauses its own player at this frame
    // Written by callbacks, read by the test.
    std::atomic<int> running{0};
    std::atomic<int> whilePaused{0};

    static void OnFrame(PLAY_HANDLE player, const FrameInfo* frame, void* user) {
        auto* self = static_cast<Watcher*>(user);
        ++self->running;
        if (self->paused) {
            ++self->whilePaused;
        }
        std::this_thread::sleep_for(200us);
        std::lock_guard lock(self->mutex);
        self->keys.emplace_back(frame->type, frame->timestamp);
        if (static_cast<int>(self->keys.size()) == self->pauseAtFrame) {
            EXPECT_EQ(SetState(player, PLAY_STATE_PAUSE), PLAY_OK);
            self->paused = true;
        }
        --self->running;
        self->changed.notify_all();
    }
    static void OnEnd(PLAY_HANDLE, void* user) {
        auto* self = static_cast<Watcher*>(user);
        std::lock_guard lock(self->mutex);
        ++self->ends;
        self->changed.notify_all();
    }

    size_t Count() {
        std::lock_guard lock(mutex);
        return keys.size();
    }
    // False when kPatience passes first.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return keys.size() >= count || ends > 0; });
    }

    // What the converter does to start and to resume: mode, both registrations, play.
    int Start(PLAY_HANDLE player) {
        PlayCallbackRecord record{};
        record.user = this;
        record.callback = reinterpret_cast<void*>(&Watcher::OnFrame);
        int result = SetMode(player, PLAY_MODE_STREAM);
        if (result >= 0) {
            result =
                Play_RegisterCallbackFunction(player, PLAY_CALLBACK_STREAM_FRAME, &record, sizeof record);
        }
        record.callback = reinterpret_cast<void*>(&Watcher::OnEnd);
        if (result >= 0) {
            result = Play_RegisterCallbackFunction(player, PLAY_CALLBACK_END, &record, sizeof record);
        }
        return result >= 0 ? SetState(player, PLAY_STATE_PLAY) : result;
    }
};

class PlaybackControlTest : public kxtest::TempFolderTest {
  protected:
    void SetUp() override {
        recording::PatternOptions opt;
        opt.width = 176;
        opt.height = 144;
        opt.seconds = 2.0;
        m_rec = recording::MakePattern(opt);
        m_path = m_tmp / "pattern.mvr";
        recording::WriteRecording(m_path, m_rec);
        for (const recording::Frame& frame : m_rec.frames) {
            m_keys.emplace_back(frame.type, frame.timestamp);
        }
    }

    recording::Recording m_rec;
    std::filesystem::path m_path;
    std::vector<FrameKey> m_keys;
};

TEST_F(PlaybackControlTest, PauseHoldsCallbacksBackAndResumeContinuesWithTheNextFrame) {
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    Watcher watcher;
    ASSERT_EQ(watcher.Start(player.get()), PLAY_OK);
    for (const size_t at : {5u, 30u, 31u, 60u, 90u}) {
        ASSERT_TRUE(watcher.WaitFor(at)) << "frame " << at << " never came";
        ASSERT_EQ(SetState(player.get(), PLAY_STATE_PAUSE), PLAY_OK);
        watcher.paused = true;
        EXPECT_EQ(watcher.running, 0) << "a callback still runs after the pause returned";
        const size_t count = watcher.Count();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(watcher.Count(), count);
        watcher.paused = false;
        ASSERT_EQ(watcher.Start(player.get()), PLAY_OK);
    }
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    EXPECT_EQ(watcher.whilePaused, 0);
    EXPECT_EQ(watcher.keys, m_keys);
    EXPECT_EQ(watcher.ends, 1);
}

TEST_F(PlaybackControlTest, CallbackThatPausesItsPlayerGetsNoSuccessorUntilPlay) {
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    Watcher watcher;
    watcher.pauseAtFrame = 10;
    ASSERT_EQ(watcher.Start(player.get()), PLAY_OK);
    ASSERT_TRUE(watcher.WaitFor(10)) << "frame 10 never came";
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(watcher.Count(), 10u);
    EXPECT_EQ(watcher.whilePaused, 0);
    watcher.paused = false;
    ASSERT_EQ(watcher.Start(player.get()), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    EXPECT_EQ(watcher.keys, m_keys);
}

TEST_F(PlaybackControlTest, ReleaseAtAnyMomentReturnsAndNoCallbackFollows) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayUs(0, 4000);
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        PlayerPtr player;
        ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
        // A fresh collector each round, freed right after the release: a late callback touches freed
        // memory, which the sanitizer builds report.
        auto collector = std::make_unique<Collector>();
        const int mode = i % 2 == 0 ? PLAY_MODE_STREAM : PLAY_MODE_DECODED;
        ASSERT_EQ(SetMode(player.get(), mode), PLAY_OK);
        ASSERT_EQ(collector->Register(player.get(), mode), PLAY_OK);
        ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
        if (i % 5 == 4) {
            ASSERT_EQ(SetState(player.get(), PLAY_STATE_PAUSE), PLAY_OK);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        EXPECT_EQ(Play_Release(player.release()), PLAY_OK);
        const size_t delivered = collector->Frames().size();
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(collector->Frames().size(), delivered);
        collector.reset();
    }
}

// The library may be called from several threads: a Play_Release racing other calls on the same player,
// a second release among them, neither frees the player under a call that found it nor lets it play again,
// and no callback follows the return of a release. In the sanitizer builds a player freed under a call shows
// as a use after free or a data race.
TEST_F(PlaybackControlTest, ReleaseRacingOtherCallsOnOtherThreads) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        PlayerPtr owned;
        ASSERT_EQ(CreatePlayer(m_path, owned), PLAY_OK);
        PLAY_HANDLE player = owned.release();
        auto collector = std::make_unique<Collector>();
        ASSERT_EQ(SetMode(player, PLAY_MODE_STREAM), PLAY_OK);
        ASSERT_EQ(collector->Register(player, PLAY_MODE_STREAM), PLAY_OK);
        ASSERT_EQ(SetState(player, PLAY_STATE_PLAY), PLAY_OK);

        // Each caller repeats one kind of call until the handle is refused, or gives up at the deadline.
        std::atomic<int> unexpected{0};
        std::atomic<int> late{0};
        const auto giveUp = std::chrono::steady_clock::now() + kPatience;
        const std::function<int()> calls[] = {
            [&] {
                std::int64_t position = 0;
                int size = sizeof position;
                return Play_GetAttribute(player, PLAY_ATTR_POSITION, &position, &size);
            },
            [&, n = 0]() mutable {
                return SetState(player, ++n % 2 == 0 ? PLAY_STATE_PAUSE : PLAY_STATE_PLAY);
            },
            [&] { return collector->Register(player, PLAY_MODE_STREAM); },
        };
        std::vector<std::thread> callers;
        for (const auto& call : calls) {
            callers.emplace_back([&unexpected, &late, giveUp, call] {
                for (int result = PLAY_OK; result != PLAY_E_INVALID_ARG; result = call()) {
                    if (result != PLAY_OK && result != PLAY_E_STATE) {
                        ++unexpected;
                    }
                    if (std::chrono::steady_clock::now() > giveUp) {
                        ++late;
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        std::atomic<int> secondRelease{1};
        std::thread second([&] { secondRelease = Play_Release(player); });
        const int firstRelease = Play_Release(player);
        second.join();
        // Both found the player, or one came after the other had taken it out.
        EXPECT_TRUE(firstRelease == PLAY_OK || firstRelease == PLAY_E_INVALID_ARG);
        EXPECT_TRUE(secondRelease == PLAY_OK || secondRelease == PLAY_E_INVALID_ARG);
        EXPECT_TRUE(firstRelease == PLAY_OK || secondRelease == PLAY_OK);
        const size_t delivered = collector->Frames().size();
        for (std::thread& caller : callers) {
            caller.join();
        }
        ASSERT_EQ(late.load(), 0) << "calls on the player were still taken " << kPatience.count()
                                  << " s after they began, its release long returned";
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(collector->Frames().size(), delivered);
        EXPECT_EQ(unexpected.load(), 0);
        collector.reset();
    }
}

TEST_F(PlaybackControlTest, CallbackCannotReleaseOrStopItsOwnPlayer) {
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    struct Results {
        std::atomic<int> release{0};
        std::atomic<int> stop{0};
    } results;
    PlayCallbackRecord record{};
    record.user = &results;
    record.callback = reinterpret_cast<void*>(+[](PLAY_HANDLE p, void* user) {
        static_cast<Results*>(user)->release = Play_Release(p);
        static_cast<Results*>(user)->stop = SetState(p, PLAY_STATE_STOP);
    });
    ASSERT_EQ(Play_RegisterCallbackFunction(player.get(), PLAY_CALLBACK_END, &record, sizeof record),
              PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    EXPECT_EQ(results.release, PLAY_E_STATE);
    EXPECT_EQ(results.stop, PLAY_E_STATE);
}

// Bytes, as attributes: TOTAL is the file's size; POSITION the end of the last delivered record, except
// that the last one's end shows only with the end: the end callback sees POSITION short of TOTAL and
// END_REACHED still 0, and both turn after it.
TEST_F(PlaybackControlTest, PositionTotalAndEndFollowTheDeliveredRecords) {
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    const int64_t total = static_cast<int64_t>(std::filesystem::file_size(m_path));
    const std::vector<int64_t> ends = RecordEnds(m_rec);
    ASSERT_EQ(ends.back(), total);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_TOTAL), total);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), 0);

    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    for (size_t i = 0; i < 3; ++i) {
        DecodedFrame* frame = nullptr;
        ASSERT_EQ(Play_GetDecodeFrame(player.get(), 0, &frame), PLAY_OK);
        EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), ends[i]);
        Play_FreeDecodeFrame(player.get(), frame);
    }
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), 0);

    struct Positions {
        std::vector<int64_t> seen;  // written by the library's thread; read after the end
        static void OnFrame(PLAY_HANDLE p, const FrameInfo*, void* user) {
            static_cast<Positions*>(user)->seen.push_back(Int64Attribute(p, PLAY_ATTR_POSITION));
        }
    } positions;
    Collector collector;
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_STREAM), PLAY_OK);
    ASSERT_EQ(collector.Register(player.get(), PLAY_MODE_STREAM), PLAY_OK);
    PlayCallbackRecord record{reinterpret_cast<void*>(&Positions::OnFrame), &positions, 0, 0};
    ASSERT_EQ(Play_RegisterCallbackFunction(player.get(), PLAY_CALLBACK_STREAM_FRAME, &record, sizeof record),
              PLAY_OK);
    int32_t reached = -1;
    ASSERT_EQ(EndReached(player.get(), reached), PLAY_OK);
    EXPECT_EQ(reached, 0);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);

    ASSERT_EQ(positions.seen.size(), ends.size());
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(positions.seen[i], i == 0 ? 0 : ends[i - 1]) << "frame " << i;
    }
    EXPECT_EQ(collector.EndCalls(), 1);
    EXPECT_EQ(collector.EndReachedInEndCallback(), 0);
    EXPECT_EQ(collector.PositionInEndCallback(), ends[ends.size() - 2]);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), total);

    // A stop rewinds: nothing delivered, the end not reached.
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
    ASSERT_EQ(EndReached(player.get(), reached), PLAY_OK);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), 0);
}

}  // namespace
