// Decoded mode: every video record comes with a YV12 picture equal, byte for byte, to what the ffmpeg
// program decodes from the same stream; half-height pictures line-doubled; a record that decodes to
// nothing still comes, with the last good picture or a black one.
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "RunCommand.h"
#include "TempFolder.h"

namespace {

using namespace playtest;
using Picture = std::vector<uint8_t>;

// Fixture whose helpers produce both sides of each comparison: FfmpegPictures decodes the video
// payloads with the ffmpeg program, PlayDecoded plays the same recording through the library in
// decoded mode, and Black builds the fill picture expected when nothing decodes.
class DecodedPictureTest : public kxtest::TempFolderTest {
  protected:
    // The video payloads back to back, decoded by the ffmpeg program, each picture turned from I420 into
    // YV12 (the two chroma planes swapped).
    std::vector<Picture> FfmpegPictures(const recording::Recording& rec, const char* format, int width,
                                        int height) {
        // Only video payloads go into the elementary stream, in record order, so the n-th picture
        // ffmpeg writes belongs to the n-th video record the player delivers.
        std::vector<uint8_t> stream;
        for (const recording::Frame& frame : rec.frames) {
            if (frame.isVideo()) {
                stream.insert(stream.end(), frame.data.begin(), frame.data.end());
            }
        }
        const auto in = m_tmp / "video.es";
        const auto out = m_tmp / "video.yuv";
        WriteBytes(in, stream);
        // -fps_mode passthrough keeps ffmpeg from duplicating or dropping pictures to fit a frame
        // rate, which would shift the indexes, and -y lets a second call in the same test
        // overwrite video.yuv.
        const auto result =
            kxtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", format, "-i", in.string(), "-f",
                                "rawvideo", "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", out.string()});
        // If ffmpeg fails, the output is short or missing, so fewer pictures come back and the
        // caller's size check fails.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<uint8_t> bytes = ReadBytes(out);
        // For 176 x 144: luma 25344 bytes, each chroma plane 6336, so one picture takes 38016
        // bytes of the raw output.
        const size_t luma = static_cast<size_t>(width) * height;
        const size_t chroma = luma / 4;
        std::vector<Picture> pictures;
        // The loop condition drops a trailing partial picture, so only whole pictures are
        // returned.
        for (size_t at = 0; at + luma + 2 * chroma <= bytes.size(); at += luma + 2 * chroma) {
            const uint8_t* p = bytes.data() + at;
            Picture yv12(p, p + luma);
            // The raw output is Y, U, V; YV12 wants Y, V, U, so the V plane, which starts after
            // luma plus one chroma plane, is appended first.
            yv12.insert(yv12.end(), p + luma + chroma, p + luma + 2 * chroma);  // V
            yv12.insert(yv12.end(), p + luma, p + luma + chroma);               // U
            pictures.push_back(std::move(yv12));
        }
        return pictures;
    }

    // The mode is set before the collector registers and before play starts; afterwards audio is
    // filtered out, so the result holds only video records, in delivery order.
    std::vector<SeenFrame> PlayDecoded(const recording::Recording& rec) {
        const auto path = m_tmp / "decoded.mvr";
        recording::WriteRecording(path, rec);
        PlayerPtr player;
        EXPECT_EQ(CreatePlayer(path, player), PLAY_OK);
        Collector collector;
        EXPECT_EQ(SetMode(player.get(), PLAY_MODE_DECODED), PLAY_OK);
        EXPECT_EQ(collector.Register(player.get(), PLAY_MODE_DECODED), PLAY_OK);
        EXPECT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
        EXPECT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
        std::vector<SeenFrame> video;
        const auto frames = collector.Frames();
        // This covers every record, audio included, before the audio is dropped below.
        ExpectSameFrames(rec.frames, frames);  // the compressed bytes stay in the record
        for (const SeenFrame& frame : frames) {
            if (frame.type != FRAME_TYPE_AUDIO) {
                video.push_back(frame);
            }
        }
        return video;
    }

    // Y at 16 with chroma at 128 is video-range black; for 176 x 144 the 25344 luma bytes grow to
    // 38016, the added 12672 being both chroma planes.
    static Picture Black(int width, int height) {
        Picture picture(static_cast<size_t>(width) * height, 16);
        picture.resize(picture.size() * 3 / 2, 128);
        return picture;
    }
};

struct CodecCase {
    int code;
    const char* ffmpegFormat;
};

// Test names and failure messages show the case by name, not as raw bytes.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << "code " << c.code; }

class DecodedCodecTest : public DecodedPictureTest, public ::testing::WithParamInterface<CodecCase> {};

// A 2 s pattern with a key frame every 12 pictures, checked against ffmpeg for each codec case.
TEST_P(DecodedCodecTest, PicturesEqualAnIndependentDecode) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 2.0;
    opt.gop = 12;
    opt.videoCodec = GetParam().code;
    const recording::Recording rec = recording::MakePattern(opt);
    const std::vector<Picture> expected = FfmpegPictures(rec, GetParam().ffmpegFormat, 176, 144);
    const std::vector<SeenFrame> video = PlayDecoded(rec);
    // Checking both counts first keeps expected[i] in range in the loop.
    ASSERT_EQ(video.size(), 50u);
    ASSERT_EQ(expected.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        // A stride equal to the width means the rows carry no padding.
        EXPECT_EQ(video[i].lumaStride, 176) << "frame " << i;
        // The comparison sits in EXPECT_TRUE so that a mismatch does not print two whole pictures.
        EXPECT_TRUE(video[i].picture == expected[i]) << "frame " << i;
    }
}

// Cases are named from their code, and the two H.264 codes both hand their stream to ffmpeg as
// "h264".
INSTANTIATE_TEST_SUITE_P(Codes, DecodedCodecTest,
                         ::testing::Values(CodecCase{VIDEO_CODEC_H264, "h264"},
                                           CodecCase{VIDEO_CODEC_H264_ALT, "h264"},
                                           CodecCase{VIDEO_CODEC_MPEG4, "m4v"}),
                         [](const auto& info) { return "code" + std::to_string(info.param.code); });

// ffmpeg decodes 704 x 240 fields; the player must deliver each one line-doubled to 704 x 480.
TEST_F(DecodedPictureTest, HalfHeightPicturesComeLineDoubled) {
    recording::PatternOptions opt;
    opt.width = 704;
    opt.height = 240;
    opt.seconds = 0.4;
    opt.audio = false;
    const recording::Recording rec = recording::MakePattern(opt);
    const std::vector<Picture> fields = FfmpegPictures(rec, "h264", 704, 240);
    const std::vector<SeenFrame> video = PlayDecoded(rec);
    ASSERT_EQ(fields.size(), video.size());
    ASSERT_FALSE(video.empty());
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(video[i].height, 240) << "the record keeps the recorded size";
        EXPECT_EQ(video[i].lumaStride, 704);
        // Each plane's row r of the field becomes rows 2r and 2r+1.
        Picture doubled;
        const uint8_t* field = fields[i].data();
        // Three planes in YV12 order: luma 704 x 240, then V and U at 352 x 120 each; field walks
        // through the field picture plane after plane.
        for (const auto& [width, rows] : {std::pair{704, 240}, std::pair{352, 120}, std::pair{352, 120}}) {
            for (int r = 0; r < rows; ++r) {
                doubled.insert(doubled.end(), field, field + width);
                doubled.insert(doubled.end(), field, field + width);
                field += width;
            }
        }
        // Yv12Size(704, 480) is 704 * 480 * 3 / 2 = 506880 bytes, twice the field's 253440.
        ASSERT_EQ(video[i].picture.size(), Yv12Size(704, 480));
        EXPECT_TRUE(video[i].picture == doubled);
    }
}

TEST_F(DecodedPictureTest, RecordsWithoutPictureGetTheLastGoodOneOrBlack) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 1.2;
    opt.gop = 10;
    opt.audio = false;
    const recording::Recording original = recording::MakePattern(opt);
    const std::vector<Picture> expected = FfmpegPictures(original, "h264", 176, 144);
    // With audio off, damaged.frames indexes equal picture indexes; 1.2 s gives 30 pictures, with
    // key frames at 0, 10 and 20.
    ASSERT_EQ(expected.size(), 30u);

    // Frame 0 (the first key frame) lost: 0..9 decode to nothing. Frame 14 empty, 16 garbage: 14 repeats
    // 13; 15..19 decode from a damaged reference, so only their size is sure. From key frame 20 on all
    // is well again.
    recording::Recording damaged = original;
    damaged.frames[0].data.clear();
    damaged.frames[14].data.clear();
    // 300 bytes of one repeated value stand in for frame 16's payload.
    damaged.frames[16].data.assign(300, 0xA5);
    const std::vector<SeenFrame> video = PlayDecoded(damaged);
    // Every record still comes, whether or not it decoded.
    ASSERT_EQ(video.size(), 30u);
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The size check runs for all 30, so frames 15 to 19, left without a content check, are
        // covered by it alone.
        ASSERT_EQ(video[i].picture.size(), Yv12Size(176, 144));
        if (i < 10) {
            EXPECT_TRUE(video[i].picture == Black(176, 144));
        } else if (i < 14 || i >= 20) {
            EXPECT_TRUE(video[i].picture == expected[i]);
        } else if (i == 14) {
            EXPECT_TRUE(video[i].picture == expected[13]);
        }
    }
}

// A hand-built file: the header plus one key record carrying codec code 9, which no case above
// plays.
TEST_F(DecodedPictureTest, VideoOfUnknownCodecComesBlackAtItsSize) {
    std::vector<uint8_t> bytes = FileHeader();
    const auto record = Record(FRAME_TYPE_KEY, 9, {0, 0, 1, 0x65, 1, 2, 3});  // 176 x 144
    bytes.insert(bytes.end(), record.begin(), record.end());
    const auto path = m_tmp / "unknown.mvr";
    WriteBytes(path, bytes);
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    Collector collector;
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_DECODED), PLAY_OK);
    ASSERT_EQ(collector.Register(player.get(), PLAY_MODE_DECODED), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    const auto frames = collector.Frames();
    ASSERT_EQ(frames.size(), 1u);
    // The record keeps its codec code even though no picture could be decoded from it.
    EXPECT_EQ(frames[0].codec, 9);
    EXPECT_TRUE(frames[0].picture == Black(176, 144));
}

}  // namespace
