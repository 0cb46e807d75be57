// MP4 conversions driven the way the window drives them: paused and resumed, deleted before the end, and
// long enough for the audio to drift from the video if the track were placed or timed wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ConvertMp4.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "SelfPausing.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

class ConvertMp4RunTest : public kxtest::TempFolderTest {
  protected:
    ConvertMp4RunTest() { std::filesystem::create_directory(m_tmpdir); }

    std::unique_ptr<SelfPausing<CConvertMp4>> ConverterFor(const Recording& rec, int every, int last) const {
        recording::WriteRecording(m_source, rec);
        return std::make_unique<SelfPausing<CConvertMp4>>(m_source, m_out, every, last);
    }

    bool TmpDirEmpty() const { return std::filesystem::is_empty(m_tmpdir); }

    const std::filesystem::path m_source = m_tmp / "source.mivr";
    const std::filesystem::path m_out = m_tmp / "out.mp4";
    const std::filesystem::path m_tmpdir = m_tmp / "tmpdir";
    const ScopedTmpDir m_scopedTmpDir{m_tmpdir};
};

// Paused and resumed many times: one file, every frame once, the whole audio track once.
TEST_F(ConvertMp4RunTest, PauseAndResumeWriteIntoTheSameFile) {
    struct Row {
        const char* name;
        PatternOptions opt;
    };
    const Row rows[] = {{"copied", QcifPattern(60, VIDEO_CODEC_H264)},
                        {"re-encoded", QcifPattern(6, VIDEO_CODEC_H264_ALT)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        const MkvExpectation expect = ExpectMkv(row.opt, rec);
        const int frames = static_cast<int>(expect.video.size());
        const int every = frames / 8;
        const int last = frames - 10;
        auto convert = ConverterFor(rec, every, last);
        EXPECT_EQ(RunResumingAfterEachSelfPause(*convert), last / every);
        convert.reset();
        EXPECT_TRUE(TmpDirEmpty());

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        EXPECT_EQ(kxtest::PlayCheck(m_out), "");
        ExpectEveryPictureOnce(m_out, expect, row.opt.videoCodec == VIDEO_CODEC_H264);
        EXPECT_NEAR(static_cast<double>(DecodedSamples(m_out)),
                    static_cast<double>(ExpectedTrackSamples(rec)), 2.0 * kMp3FrameSamples);
    }
}

// Deleted at two fifths (Stop, Clear, closing the window), running or paused: a complete file of what was
// converted, its sound as long as its pictures, and no temporary file left.
TEST_F(ConvertMp4RunTest, DeletedBeforeTheEndLeavesAPlayableFile) {
    struct Row {
        const char* name;
        PatternOptions opt;
        bool resumed;  // deleted while running again after the pause, or while paused
    };
    const Row rows[] = {{"copied, paused", QcifPattern(60, VIDEO_CODEC_H264), false},
                        {"copied, running", QcifPattern(60, VIDEO_CODEC_H264), true},
                        {"re-encoded, paused", QcifPattern(20, VIDEO_CODEC_H264_ALT), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        const int frames = static_cast<int>(ExpectMkv(row.opt, rec).video.size());
        auto convert = ConverterFor(rec, frames * 2 / 5, frames * 2 / 5);
        ASSERT_TRUE(RunToFirstSelfPause(*convert)) << "the converter was to be deleted at that pause";
        if (row.resumed) {
            ASSERT_TRUE(convert->Start());
        }
        convert.reset();
        EXPECT_TRUE(TmpDirEmpty());

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        EXPECT_EQ(kxtest::PlayCheck(m_out), "");
        const auto streams = kxtest::ProbeStreams(m_out);
        ASSERT_EQ(streams.size(), 2u);
        ExpectStartOfPictures(m_out, ExpectMkv(row.opt, rec));
        // The sound ends with the pictures, not with the recording.
        ASSERT_TRUE(streams[0].duration.has_value() && streams[1].duration.has_value());
        EXPECT_NEAR(*streams[1].duration, *streams[0].duration, kMp3FrameSamples / 16000.0);
        EXPECT_NEAR(static_cast<double>(DecodedSamples(m_out)), *streams[0].duration * 16000.0,
                    kMp3FrameSamples);
    }
}

// A white picture and a beep at every whole second of the recording, the audio starting 300 ms before the
// video: each second's flash and beep lie where the recording made them, within one picture interval of each
// other, over 10 minutes at 12.5 and 30 fps and across clock jumps.
TEST_F(ConvertMp4RunTest, FlashAndBeepStayTogether) {
    struct Row {
        const char* name;
        PatternOptions opt;
        ClockJump jump{};
        std::uintmax_t maxBytes = UINTMAX_MAX;
    };
    const auto small = [](double seconds, double rate, int videoCodec) {
        PatternOptions opt = QcifPattern(seconds, videoCodec);
        opt.width = 64;
        opt.height = 48;
        opt.frameRate = rate;
        opt.gop = 25;
        opt.flashAndBeep = true;
        opt.audioLeadMs = 300;
        return opt;
    };
    const Row rows[] = {
        {"12.5 fps, 10 minutes", small(600, 12.5, VIDEO_CODEC_H264)},
        {"30 fps, 10 minutes", small(600, 30, VIDEO_CODEC_H264)},
        {"clock jumps forward", small(20, 25, VIDEO_CODEC_H264), {3000, 7.5}},
        // Not 20 minutes of encoded silence (9.6 MB): the audio after the jump carries it in its times.
        {"clock jumps forward by 20 minutes", small(20, 25, VIDEO_CODEC_H264), {1'200'000, 7.5}, 1'000'000},
        {"clock set back", small(20, 25, VIDEO_CODEC_H264), {-3000, 7.5}},
        {"re-encoded, clock set back, 1 minute", small(60, 25, VIDEO_CODEC_H264_ALT), {-3000, 30.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recording rec = recording::MakePattern(row.opt);
        if (row.jump.ms != 0) {
            recording::InsertGap(rec, row.jump.ms, row.jump.atSeconds);
        }
        recording::WriteRecording(m_source, rec);
        ASSERT_EQ(ConvertToMp4(m_source, m_out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        ExpectFlashesAndBeeps(m_out, 1, ExpectMkv(row.opt, rec, row.jump));
        EXPECT_LT(std::filesystem::file_size(m_out), row.maxBytes);
    }
}

}  // namespace
