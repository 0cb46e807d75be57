#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "TestConvert.h"
#include "TestMedia.h"

namespace {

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
        while (moment >= 0 && watch.writes.load() < moment &&
               convert->GetProgress() != CONVERT_PROGRESS_DONE) {
            std::this_thread::yield();
        }
        convert.reset();
        watch.deleted = true;
    }
    for (const auto& watch : watches) {
        EXPECT_EQ(watch->late.load(), 0);
    }
}

}  // namespace
