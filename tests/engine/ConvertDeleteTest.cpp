#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ConvertMkv.h"
#include "MediaProbe.h"
#include "PlayCallLog.h"
#include "TempFolder.h"
#include "TestConvert.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

// Lets the conversion run until `reached` or its end. False, the test failed, when neither comes within a
// hang guard's time: spinning on would only end at the case's limit, saying nothing.
bool RunUntil(const CBaseConvert& convert, const std::function<bool()>& reached) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reached() && convert.GetProgress() != CONVERT_PROGRESS_DONE) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the conversion neither reached its moment nor ended; progress "
                          << convert.GetProgress();
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Outlives its converter, so that a write arriving after the converter's destructor has returned is counted
// instead of landing in freed memory unseen.
struct WriteWatch {
    std::atomic<int> writes{0};
    std::atomic<bool> deleted{false};
    std::atomic<int> late{0};
};

// Deletes converters at random moments: before Start, right after it, while frames arrive and after the end,
// in the stream and the decoded mode. Run under AddressSanitizer and ThreadSanitizer, it shows callbacks that
// outlive the converter and data races between the two threads.
TEST(ConvertDelete, AtRandomMomentsDuringPlayback) {
    kxtest::TempFolder folder;
    recording::PatternOptions copy = SmallPattern();
    copy.seconds = 0.3;
    recording::PatternOptions decoded = copy;
    decoded.videoCodec = VIDEO_CODEC_H264_ALT;
    decoded.audioCodec = AUDIO_CODEC_PCM;
    const recording::Recording copyRec = recording::MakePattern(copy);
    const std::filesystem::path sources[] = {
        WriteRecordingAt(folder / "copy.mivr", copyRec),
        WriteRecordingAt(folder / "decoded.mivr", recording::MakePattern(decoded))};
    const int frames = static_cast<int>(copyRec.frames.size());

    std::mt19937 random(20240611);
    std::vector<std::unique_ptr<WriteWatch>> watches;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto& watch = *watches.emplace_back(std::make_unique<WriteWatch>());
        auto convert = std::make_unique<TestConvert>(sources[round % 2], folder / "out.mkv");
        convert->onWrite = [&watch](int) {
            ++watch.writes;
            if (watch.deleted) {
                ++watch.late;
            }
        };
        // -2: never started; -1: deleted right after Start; otherwise after that many writes (or the end).
        const int moment = std::uniform_int_distribution<int>(-2, frames + 2)(random);
        if (moment >= -1) {
            ASSERT_TRUE(convert->Start());
        }
        if (moment >= 0) {
            ASSERT_TRUE(RunUntil(*convert, [&] { return watch.writes.load() >= moment; }));
        }
        convert.reset();
        watch.deleted = true;
    }
    for (const auto& watch : watches) {
        EXPECT_EQ(watch->late.load(), 0);
    }
}

// The Matroska converter, counting the frames that reach its writers so that a test can delete it at a
// chosen one. Like every writer it runs its Close in its own destructor, before its part goes.
class CountingMkv : public CConvertMkv {
  public:
    CountingMkv(const std::filesystem::path& source, const std::filesystem::path& output)
        : CConvertMkv(source.wstring().c_str(), output.wstring().c_str()) {}
    ~CountingMkv() override { Close(); }

    int Writes() const { return m_nWrites.load(); }

  protected:
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override {
        ++m_nWrites;
        return CConvertMkv::WriteVideo(data, size, isKey);
    }
    bool WriteAudio(const std::uint8_t* data, int size) override {
        ++m_nWrites;
        return CConvertMkv::WriteAudio(data, size);
    }

  private:
    std::atomic<int> m_nWrites{0};  // written by the library's thread, read by the test
};

// The real Matroska converter, copying and re-encoding, deleted at random moments as the window deletes it
// (Stop, Clear, closing): what it leaves is no file at all, or a file that ffmpeg reads to its end without a
// word. In the sanitizer builds this also shows memory used after the delete and races between the threads.
TEST(ConvertDelete, MatroskaConverterAtRandomMomentsLeavesNoFileOrAPlayableOne) {
    kxtest::TempFolder folder;
    recording::PatternOptions copy = SmallPattern();
    recording::PatternOptions reencoded = copy;
    reencoded.videoCodec = VIDEO_CODEC_H264_ALT;
    reencoded.audioCodec = AUDIO_CODEC_PCM;
    const recording::Recording copyRec = recording::MakePattern(copy);
    const std::filesystem::path sources[] = {
        WriteRecordingAt(folder / "copy.mivr", copyRec),
        WriteRecordingAt(folder / "reencoded.mivr", recording::MakePattern(reencoded))};
    const int frames = static_cast<int>(copyRec.frames.size());

    std::mt19937 random(20261212);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const auto output = folder / ("out" + std::to_string(round) + ".mkv");
        auto convert = std::make_unique<CountingMkv>(sources[round % 2], output);
        // -2: never started; -1: deleted right after Start; otherwise after that many writes (or the end).
        // Both sources meet the first two moments once; random ones after.
        const int moment =
            round < 4 ? round / 2 - 2 : std::uniform_int_distribution<int>(-2, frames + 2)(random);
        if (moment >= -1) {
            ASSERT_TRUE(convert->Start());
        }
        if (moment >= 0) {
            ASSERT_TRUE(RunUntil(*convert, [&] { return convert->Writes() >= moment; }));
        }
        convert.reset();
        if (moment == -2) {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        if (std::filesystem::exists(output)) {
            EXPECT_EQ(kxtest::DecodeCheck(output), "");
            const auto streams = kxtest::ProbeStreams(output);
            ASSERT_EQ(streams.size(), 2u);
            EXPECT_NE(streams[0].durationTag, "") << "no trailer";
        }
    }
}

// The window's Stop, Clear or closing while a first Start reads the source on a thread of its own: Cancel
// from another thread at the probe's tenth frame. Start ends before the probe pulls another frame and fails;
// no output is made, nothing plays, and the deletion that follows leaves nothing behind. Under
// ThreadSanitizer this is the boundary the window crosses.
TEST(ConvertDelete, CancelWhileTheProbeRunsEndsStartBeforeTheNextFrame) {
    constexpr int kFrame = 10;
    constexpr auto kPatience = std::chrono::seconds(60);  // a hang guard
    kxtest::TempFolder folder;
    const auto source = WriteRecordingAt(folder / "src.mivr", recording::MakePattern(SmallPattern()));
    for (const WriterKind& writer : AllWriters()) {
        SCOPED_TRACE(writer.name);
        const auto output = folder / (std::string("out") + writer.extension);
        auto convert = writer.make(source.wstring().c_str(), output.wstring().c_str());
        std::mutex mutex;
        std::condition_variable changed;
        int frames = 0;
        bool cancelled = false;
        BeforeProbeFrame([&] {
            std::unique_lock lock(mutex);
            if (++frames == kFrame) {
                changed.notify_all();
                changed.wait_for(lock, kPatience, [&] { return cancelled; });
            }
        });
        ClearPlayCalls();
        bool started = true;
        std::thread start([&] { started = convert->Start(); });
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return frames >= kFrame; }));
        }
        convert->Cancel();
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        start.join();
        ClearFakeAttributes();

        EXPECT_FALSE(started);
        EXPECT_EQ(CountPlayCalls("Play_GetDecodeFrame"), kFrame);
        EXPECT_FALSE(HasPlayCall("Play_SetControl", PLAY_CONTROL_STATE, PLAY_STATE_PLAY));
        EXPECT_EQ(convert->GetProgress(), CONVERT_PROGRESS_FAILED);
        EXPECT_FALSE(std::filesystem::exists(output));
        convert.reset();
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

}  // namespace
