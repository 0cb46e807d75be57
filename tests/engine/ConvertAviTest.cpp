// Recordings converted to AVI, each file read back with the tests' own RIFF reader, ffprobe and ffmpeg, and
// held against what the recording alone says it must contain: what only the AVI writer is asked (streams
// that start hours apart, pictures larger than its work buffer, files past the RIFF limit, its own checks of
// what it is handed). The cases every writer is asked are in ConvertEachWriterTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "AviConvert.h"
#include "AviFileTesting.h"
#include "ConvertAvi.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "RunCommand.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using kxtest::RiffFile;
using recording::Recording;

class ConvertAviTest : public kxtest::TempFolderTest {};

// A recorder whose clock was set forward by three hours between its first sound and its first picture: the
// picture starts a minute after the sound at the most, instead of after three hours of empty pictures.
TEST_F(ConvertAviTest, StreamsStartingHoursApartStayNearTogether) {
    Recording rec = recording::MakePattern(QcifPattern(2));
    for (recording::Frame& f : rec.frames) {
        if (f.isVideo()) {
            f.timestamp += 3 * 3600 * 1000;
        }
    }
    const auto out = m_tmp / "out.avi";
    ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);
    EXPECT_EQ(kxtest::DecodeCheck(out), "");
    const auto video = kxtest::ProbePackets(out, 0);
    ASSERT_FALSE(video.empty());
    EXPECT_LE(video.front().dtsTime.value_or(-1), 60.04) << "seconds of empty pictures before the first";
    EXPECT_LT(std::filesystem::file_size(out), 1u << 20);
}

// Rates no recorder makes and clocks set far forward: what places the streams' starts and fills their holes
// is bounded in time, whatever the rate, so the file stays near the recording's size and plays.
TEST_F(ConvertAviTest, AbsurdRatesAndFarJumpsAddLittle) {
    struct Row {
        const char* name;
        float headerRate;
        int audioLeadMs;
        std::function<void(Recording&)> edit;
    };
    const auto onlyPictures = [](std::vector<std::int32_t> at) {
        return [at](Recording& rec) {
            std::size_t n = 0;
            std::erase_if(rec.frames, [&](const recording::Frame& f) {
                return f.isVideo() &&
                       std::find(at.begin(), at.end(), static_cast<std::int32_t>(n++)) == at.end();
            });
        };
    };
    const auto jump = [](int ms) { return [ms](Recording& rec) { recording::InsertGap(rec, ms, 0.001); }; };
    const Row rows[] = {
        {"a picture a day declared, one picture", 1.0f / 86400, 1, onlyPictures({0})},
        {"a picture a day declared, two a day apart", 1.0f / 86400, 1,
         [&](Recording& rec) {
             onlyPictures({0, 1})(rec);
             recording::InsertGap(rec, 86'400'000, 0.1);
         }},
        {"clock 10 days forward after the first sound", 25.0f, 40, jump(864'000'000)},
        {"clock 20 days forward after the first picture", 25.0f, 0, jump(1'728'000'000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recording::PatternOptions opt = QcifPattern(10);
        opt.headerFrameRate = row.headerRate;
        opt.audioLeadMs = row.audioLeadMs;
        Recording rec = recording::MakePattern(opt);
        row.edit(rec);
        const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
        const auto out = m_tmp / "out.avi";
        ASSERT_EQ(ConvertToAvi(source, out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(out), "");
        EXPECT_LE(std::filesystem::file_size(out), 3 * std::filesystem::file_size(source));
    }
}

// Pictures of binary noise encode to more bytes than the YV12 picture holds: each still reaches the file
// whole, and nothing is written past a buffer (the sanitizer runs would see it).
TEST_F(ConvertAviTest, PicturesLargerThanTheWorkBuffer) {
    const auto media = m_tmp / "noise.mkv";
    const auto made = kxtest::RunCommand(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "nullsrc=size=176x144:rate=25,geq=lum='if(gt(random(1),0.5),255,0)':cb=128:cr=128", "-t", "0.4",
         "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", media.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Recording rec = recording::FromMedia(media, {});
    for (recording::Frame& f : rec.frames) {
        if (f.isVideo()) {
            f.codec = VIDEO_CODEC_H264_ALT;  // decoded and re-encoded
        }
    }
    const auto out = m_tmp / "out.avi";
    ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);
    EXPECT_EQ(kxtest::DecodeCheck(out), "");
    const auto video = kxtest::ProbePackets(out, 0);
    EXPECT_EQ(video.size(), DecodedPictures(rec));
    const auto largest = std::max_element(video.begin(), video.end(),
                                          [](const auto& a, const auto& b) { return a.size < b.size; });
    ASSERT_NE(largest, video.end());
    EXPECT_GT(largest->size, 176 * 144 * 3 / 2) << "the fixture no longer shows the fault";
}

// A file past the RIFF limit goes on in further RIFFs that every reader follows; the limit is lowered so
// that a few seconds fill several.
TEST_F(ConvertAviTest, LongFileContinuesInFurtherRiffs) {
    const std::uint32_t previous = AVIFileSetRiffLimit(32 * 1024);
    const Recording rec = recording::MakePattern(QcifPattern(4));
    const auto out = m_tmp / "out.avi";
    const int progress = ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out);
    AVIFileSetRiffLimit(previous);
    ASSERT_EQ(progress, CONVERT_PROGRESS_DONE);
    const RiffFile file = kxtest::ReadRiffFile(out);
    ASSERT_EQ(file.error, "");
    EXPECT_GT(file.riffs.size(), 2u);
    EXPECT_EQ(kxtest::DecodeCheck(out), "");
    const auto video = kxtest::ProbePackets(out, 0);
    const auto expected = CopiedVideoHashes(rec);
    ASSERT_EQ(video.size(), expected.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].hash, expected[i]) << i;
    }
    EXPECT_EQ(kxtest::ProbePackets(out, 1).size(), AlawAudioHashes(rec).size());
}

// The converter's own checks of what it is handed, through a subclass that reaches them.
class ExposedAvi : public CConvertAvi {
  public:
    using CConvertAvi::CConvertAvi;
    using CConvertAvi::EncodeVideo;
    using CConvertAvi::WriteAudio;
    using CConvertAvi::WriteVideo;
};

TEST_F(ConvertAviTest, RefusedEncodesAndWrites) {
    ExposedAvi convert(L"", L"");
    std::uint8_t buf[64] = {};
    bool key = true;
    FrameInfo videoInfo{};
    videoInfo.type = FRAME_TYPE_KEY;
    FrameInfo audioInfo{};
    audioInfo.type = FRAME_TYPE_AUDIO;
    DecodedFrame video{};
    video.frameInfo = &videoInfo;
    DecodedFrame audio{};
    audio.frameInfo = &audioInfo;
    const struct {
        const char* name;
        std::uint8_t* buf;
        int size;
        bool* key;
        const DecodedFrame* frame;
    } cases[] = {
        {"audio frame", buf, 64, &key, &audio},  {"null buffer", nullptr, 64, &key, &video},
        {"buffer size 0", buf, 0, &key, &video}, {"null flag", buf, 64, nullptr, &video},
        {"null frame", buf, 64, &key, nullptr},  {"no encoder (video copied)", buf, 64, &key, &video},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert.EncodeVideo(c.buf, c.size, c.key, c.frame), -1) << c.name;
        EXPECT_TRUE(key) << c.name;
    }
    // Nothing to write is no failure; bytes that are not there are.
    EXPECT_TRUE(convert.WriteVideo(nullptr, 0, true));
    EXPECT_TRUE(convert.WriteAudio(nullptr, 0));
    EXPECT_FALSE(convert.WriteVideo(nullptr, 5, true));
    EXPECT_FALSE(convert.WriteAudio(nullptr, 5));
}

}  // namespace
