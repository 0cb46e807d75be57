// Matroska conversions driven the way the window drives them: paused and resumed, deleted before the end,
// and long enough for the audio to drift from the video if the timestamps were wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <thread>

#include "ConvertMkv.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "RunCommand.h"
#include "SelfPausing.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "mivra_recording.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

struct Row {
    const char* name;
    PatternOptions opt;
};

using SelfPausingMkv = SelfPausing<CConvertMkv>;

class ConvertMkvRunTest : public kxtest::TempFolderTest {
  protected:
    // Writes the recording as the source and makes a converter from it to m_out, not yet started.
    std::unique_ptr<SelfPausingMkv> ConverterFor(const Recording& rec, int every, int last) const {
        recording::WriteRecording(m_source, rec);
        return std::make_unique<SelfPausingMkv>(m_source, m_out, every, last);
    }

    const std::filesystem::path m_source = m_tmp / "source.mivr";
    const std::filesystem::path m_out = m_tmp / "out.mkv";
};

// Paused and resumed many times: one file, every frame once, as an uninterrupted conversion writes it.
TEST_F(ConvertMkvRunTest, PauseAndResumeWriteIntoTheSameFile) {
    const Row rows[] = {{"copied", QcifPattern(60, VIDEO_CODEC_H264)},
                        {"re-encoded", QcifPattern(6, VIDEO_CODEC_H264_ALT)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        const int frames = static_cast<int>(ExpectMkv(row.opt, rec).video.size());
        const int every = frames / 8;
        const int last = frames - 10;
        auto convert = ConverterFor(rec, every, last);
        EXPECT_EQ(RunResumingAfterEachSelfPause(*convert), last / every);
        convert.reset();

        const MkvExpectation expect = ExpectMkv(row.opt, rec);
        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        ExpectEveryPictureOnce(m_out, expect, row.opt.videoCodec == VIDEO_CODEC_H264);
        const auto audio = kxtest::ProbePackets(m_out, 1);
        ASSERT_EQ(audio.size(), expect.audio.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].hash, expect.audio[i].hash) << i;
        }
    }
}

// Deleted halfway (Stop, Clear, closing the window): a complete file of what was converted, trailer and
// the encoder's held-back pictures included.
TEST_F(ConvertMkvRunTest, DeletedBeforeTheEndLeavesAPlayableFile) {
    const Row rows[] = {{"copied", QcifPattern(60, VIDEO_CODEC_H264)},
                        {"re-encoded", QcifPattern(20, VIDEO_CODEC_H264_ALT)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording rec = recording::MakePattern(row.opt);
        const int frames = static_cast<int>(ExpectMkv(row.opt, rec).video.size());
        auto convert = ConverterFor(rec, frames * 2 / 5, frames * 2 / 5);
        ASSERT_TRUE(RunToFirstSelfPause(*convert)) << "the converter was to be deleted at that pause";
        const int progress = convert->GetProgress();
        EXPECT_GT(progress, 0);
        EXPECT_LT(progress, CONVERT_PROGRESS_DONE);
        convert.reset();

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        const auto streams = kxtest::ProbeStreams(m_out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_NE(streams[0].durationTag, "") << "no trailer";
        ExpectStartOfPictures(m_out, ExpectMkv(row.opt, rec));
    }
}

// The library reads a recording ahead of what it has delivered by at most this much: records beyond it are
// read from the file only when playback reaches them.
constexpr std::uint64_t kLibraryReadAhead = std::uint64_t{1} << 20;

// A re-encoded recording of a few megabytes, made big cheaply: its A-law audio records are padded with
// silence, which is copied as it is.
Recording PaddedReencodedRecording() {
    Recording rec = recording::MakePattern(QcifPattern(4, VIDEO_CODEC_H264_ALT));
    for (recording::Frame& frame : rec.frames) {
        if (frame.type == FRAME_TYPE_AUDIO) {
            frame.data.resize(32 * 1024, 0xD5);
        }
    }
    return rec;
}

// The file offset just past the record of the recording's `count`-th video frame.
std::uint64_t EndOfVideoFrame(const Recording& rec, int count) {
    std::uint64_t offset = MIVR_FILE_HEADER_SIZE;
    for (const recording::Frame& frame : rec.frames) {
        offset += MIVR_RECORD_HEADER_SIZE + frame.data.size();
        if (frame.isVideo() && --count == 0) {
            break;
        }
    }
    return offset;
}

// Rewrites, in the file itself, the picture size of every video record that starts at `from` or later;
// returns how many it changed.
int RewritePictureSizes(const std::filesystem::path& file, const Recording& rec, std::uint64_t from,
                        std::uint16_t width, std::uint16_t height) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t offset = MIVR_FILE_HEADER_SIZE;
    int changed = 0;
    for (const recording::Frame& frame : rec.frames) {
        if (frame.isVideo() && offset >= from) {
            const char size[4] = {static_cast<char>(width & 0xFF), static_cast<char>(width >> 8),
                                  static_cast<char>(height & 0xFF), static_cast<char>(height >> 8)};
            out.seekp(static_cast<std::streamoff>(offset + 12));
            out.write(size, sizeof size);
            ++changed;
        }
        offset += MIVR_RECORD_HEADER_SIZE + frame.data.size();
    }
    return out.good() ? changed : -1;
}

// Pictures of another size than the probe measured (the file changed while the conversion was paused) fail
// the conversion without being read; under AddressSanitizer a read past a smaller picture would show. A
// record without a size carries no picture and is left out.
TEST_F(ConvertMkvRunTest, PicturesOfAnotherSizeThanProbedFailTheConversion) {
    struct SizeRow {
        const char* name;
        std::uint16_t width, height;
        int progress;
    };
    const SizeRow rows[] = {
        {"smaller", 88, 72, CONVERT_PROGRESS_FAILED},
        {"same width, lower", 176, 72, CONVERT_PROGRESS_FAILED},
        {"larger", 352, 288, CONVERT_PROGRESS_FAILED},
        {"no size", 0, 0, CONVERT_PROGRESS_DONE},
    };
    const Recording rec = PaddedReencodedRecording();
    constexpr int kPauseAt = 10;
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto convert = ConverterFor(rec, kPauseAt, kPauseAt);
        ASSERT_TRUE(RunToFirstSelfPause(*convert));
        const std::uint64_t unread = EndOfVideoFrame(rec, kPauseAt) + kLibraryReadAhead;
        ASSERT_GT(RewritePictureSizes(m_source, rec, unread, row.width, row.height), 10);
        ASSERT_TRUE(convert->Start());
        EXPECT_EQ(WaitForProgressEnd(*convert), row.progress);
    }
}

// A converter whose drain of the encoder's held-back pictures runs out of memory. Like every writer it runs
// its Close in its own destructor, where the drain reaches its WriteVideo.
class ThrowingDrainMkv : public SelfPausingMkv {
  public:
    using SelfPausingMkv::SelfPausingMkv;
    ~ThrowingDrainMkv() override { Close(); }

  protected:
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override {
        if (data == nullptr) {  // only the drain writes without data of its own
            throw std::bad_alloc();
        }
        return SelfPausingMkv::WriteVideo(data, size, isKey);
    }
};

// Memory running out while the held-back pictures are written, at the end of the source or in the
// destructor of a converter deleted before it: nothing escapes, the conversion fails, and the file still
// gets its trailer.
TEST_F(ConvertMkvRunTest, FailedDrainStillCompletesTheFile) {
    const Recording rec = recording::MakePattern(QcifPattern(4, VIDEO_CODEC_H264_ALT));
    recording::WriteRecording(m_source, rec);
    for (const bool deletedEarly : {false, true}) {
        SCOPED_TRACE(deletedEarly ? "deleted before the end" : "at the end");
        const int pauseAt = deletedEarly ? 30 : INT_MAX;
        auto convert = std::make_unique<ThrowingDrainMkv>(m_source, m_out, pauseAt, pauseAt);
        ASSERT_TRUE(convert->Start());
        if (deletedEarly) {
            ASSERT_TRUE(WaitForSelfPause(*convert, 0));
        } else {
            EXPECT_EQ(WaitForProgressEnd(*convert), CONVERT_PROGRESS_FAILED);
        }
        convert.reset();

        EXPECT_EQ(kxtest::DecodeCheck(m_out), "");
        const auto streams = kxtest::ProbeStreams(m_out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_NE(streams[0].durationTag, "") << "no trailer";
    }
}

// A white picture and a beep at every whole second, the audio starting 300 ms before the video: each
// second's flash and beep lie where the recording made them, to the ms, over 2 minutes copied and 30 s
// re-encoded. Timestamps that drifted by 0.1 % would be 120 ms off at the end; a whole second's offset fails
// at once.
TEST_F(ConvertMkvRunTest, FlashAndBeepStayTogether) {
    const Row rows[] = {{"copied, 2 minutes", QcifPattern(120, VIDEO_CODEC_H264)},
                        {"re-encoded, 30 s", QcifPattern(30, VIDEO_CODEC_H264_ALT)}};
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        row.opt.flashAndBeep = true;
        row.opt.audioLeadMs = 300;
        row.opt.gop = 25;
        const Recording rec = recording::MakePattern(row.opt);
        recording::WriteRecording(m_source, rec);
        ASSERT_EQ(ConvertToMkv(m_source, m_out), CONVERT_PROGRESS_DONE);
        ExpectFlashesAndBeeps(m_out, 1, ExpectMkv(row.opt, rec));
    }
}

}  // namespace
