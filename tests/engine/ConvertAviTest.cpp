// Recordings converted to AVI, each file read back with the tests' own RIFF reader, ffprobe and ffmpeg, and
// held against what the recording alone says it must contain.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "AviConvert.h"
#include "AviFileTesting.h"
#include "ConvertAvi.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "RunCommand.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using kxtest::RiffFile;
using kxtest::RiffNode;
using kxtest::U16;
using kxtest::U32;
using recording::PatternOptions;
using recording::Recording;

template <typename Edit>
PatternOptions With(PatternOptions opt, Edit edit) {
    edit(opt);
    return opt;
}

// The stream headers and formats, as the file holds them.
struct Headers {
    const RiffNode* videoStrh = nullptr;
    const RiffNode* videoStrf = nullptr;
    const RiffNode* audioStrh = nullptr;
    const RiffNode* audioStrf = nullptr;
};

Headers ReadHeaders(const RiffFile& file) {
    Headers h;
    const RiffNode* hdrl = file.riffs.empty() ? nullptr : file.riffs[0].Child("LIST", "hdrl");
    if (hdrl == nullptr) {
        return h;
    }
    for (const RiffNode* strl : hdrl->Children("LIST", "strl")) {
        const RiffNode* strh = strl->Child("strh");
        const bool video = strh != nullptr && kxtest::Fourcc(strh->data, 0) == "vids";
        (video ? h.videoStrh : h.audioStrh) = strh;
        (video ? h.videoStrf : h.audioStrf) = strl->Child("strf");
    }
    return h;
}

// The empty video chunks ('00dc' of size 0) before the first picture.
std::uint32_t LeadingEmptyPictures(const RiffFile& file) {
    const RiffNode* movi = file.riffs.empty() ? nullptr : file.riffs[0].Child("LIST", "movi");
    std::uint32_t empty = 0;
    for (const RiffNode& chunk : movi != nullptr ? movi->children : std::vector<RiffNode>{}) {
        if (chunk.id == "00dc") {
            if (chunk.size != 0) {
                break;
            }
            ++empty;
        }
    }
    return empty;
}

struct Row {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;
    bool reencoded;
    std::uint32_t rate, scale;  // the video stream's dwRate and dwScale
    int height;                 // of the file's pictures
};

class ConvertAviTest : public kxtest::TempFolderTest {};

constexpr std::uint8_t kAlawSilence = 0xD5;

// Both modes: the headers and formats as the recorder software wrote them, every copied frame byte for
// byte, every re-encoded picture as one chunk (the encoder's held-back pictures included), and the audio
// bytes of the recording's A-law or of its PCM encoded to A-law.
TEST_F(ConvertAviTest, HeadersFormatsAndChunks) {
    const Row rows[] = {
        {"copied, 25 fps", QcifPattern(2), {}, false, 25, 1, 144},
        {"copied, 12.5 fps",
         With(QcifPattern(2), [](auto& o) { o.frameRate = 12.5; }),
         {},
         false,
         25,
         2,
         144},
        {"copied, PCM audio",
         With(QcifPattern(2), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; }),
         {},
         false,
         25,
         1,
         144},
        {"copied, no audio", With(QcifPattern(1), [](auto& o) { o.audio = false; }), {}, false, 25, 1, 144},
        {"copied, odd-sized audio frames",
         With(QcifPattern(1), [](auto& o) { o.audioFrameSamples = 333; }),
         {},
         false,
         25,
         1,
         144},
        {"MPEG-4 Part 2 re-encoded, 29.97 fps",
         With(QcifPattern(3),
              [](auto& o) {
                  o.videoCodec = VIDEO_CODEC_MPEG4;
                  o.frameRate = 29.97;
              }),
         {},
         true,
         30000,
         1001,
         144},
        {"H.264 code 7 re-encoded, PCM audio",
         With(QcifPattern(3),
              [](auto& o) {
                  o.videoCodec = VIDEO_CODEC_H264_ALT;
                  o.audioCodec = AUDIO_CODEC_PCM;
              }),
         {},
         true,
         25,
         1,
         144},
        {"half height, line-doubled",
         With(QcifPattern(1),
              [](auto& o) {
                  o.width = 704;
                  o.height = 288;
              }),
         {},
         true,
         25,
         1,
         576},
        {"re-encoded, audio first, non-key frames first",
         With(QcifPattern(2),
              [](auto& o) {
                  o.videoCodec = VIDEO_CODEC_H264_ALT;
                  o.audioLeadMs = 300;
              }),
         [](Recording& r) { recording::StartWithNonKeyFrames(r, 3); }, true, 25, 1, 144},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recording rec = recording::MakePattern(row.opt);
        if (row.edit) {
            row.edit(rec);
        }
        const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
        const auto out = m_tmp / "out.avi";
        ASSERT_EQ(ConvertToAvi(source, out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(out), "");

        const RiffFile file = kxtest::ReadRiffFile(out);
        ASSERT_EQ(file.error, "");
        const Headers h = ReadHeaders(file);
        ASSERT_TRUE(h.videoStrh && h.videoStrf);
        // No audio stream for a recording without audio.
        ASSERT_EQ(h.audioStrh != nullptr, row.opt.audio);
        ASSERT_EQ(h.audioStrf != nullptr, row.opt.audio);
        EXPECT_EQ(kxtest::Fourcc(h.videoStrh->data, 0), "vids");
        EXPECT_EQ(kxtest::Fourcc(h.videoStrh->data, 4), "XVID");
        EXPECT_EQ(U32(h.videoStrh->data, 20), row.scale);
        EXPECT_EQ(U32(h.videoStrh->data, 24), row.rate);
        EXPECT_EQ(U32(h.videoStrh->data, 40), 10000u);
        EXPECT_EQ(U16(h.videoStrh->data, 52), row.opt.width);
        EXPECT_EQ(U16(h.videoStrh->data, 54), row.height);
        ASSERT_EQ(h.videoStrf->size, 40u);
        EXPECT_EQ(U32(h.videoStrf->data, 4), static_cast<std::uint32_t>(row.opt.width));
        EXPECT_EQ(U32(h.videoStrf->data, 8), static_cast<std::uint32_t>(row.height));
        EXPECT_EQ(U16(h.videoStrf->data, 12), 1);
        EXPECT_EQ(U16(h.videoStrf->data, 14), 12);
        EXPECT_EQ(kxtest::Fourcc(h.videoStrf->data, 16), row.reencoded ? "XVID" : "H264");
        EXPECT_EQ(U32(h.videoStrf->data, 20), static_cast<std::uint32_t>(row.opt.width * row.height * 3 / 2));

        EXPECT_EQ(U32(h.videoStrh->data, 32),
                  kxtest::ProbePackets(out, 0).size() + LeadingEmptyPictures(file))
            << "video length";
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), row.opt.audio ? 2u : 1u);
        EXPECT_EQ(streams[0].codecName, row.reencoded ? "mpeg4" : "h264");
        EXPECT_EQ(streams[0].height, row.height);
        const auto video = kxtest::ProbePackets(out, 0);
        if (row.reencoded) {
            EXPECT_EQ(video.size(), DecodedPictures(rec)) << "one chunk per source picture";
            EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(DecodedPictures(rec)));
            ASSERT_FALSE(video.empty());
            EXPECT_TRUE(video.front().key);
        } else {
            const auto expected = CopiedVideoHashes(rec);
            ASSERT_EQ(video.size(), expected.size());
            for (std::size_t i = 0; i < video.size(); ++i) {
                EXPECT_EQ(video[i].hash, expected[i]) << i;
            }
        }
        if (!row.opt.audio) {
            continue;
        }

        EXPECT_EQ(kxtest::Fourcc(h.audioStrh->data, 0), "auds");
        EXPECT_EQ(U32(h.audioStrh->data, 4), 0u);
        EXPECT_EQ(U32(h.audioStrh->data, 20), 2u);
        EXPECT_EQ(U32(h.audioStrh->data, 24), 16000u);
        EXPECT_EQ(U32(h.audioStrh->data, 40), 0xFFFFFFFFu);
        EXPECT_EQ(U32(h.audioStrh->data, 44), 1u);
        ASSERT_EQ(h.audioStrf->size, 18u);
        const std::uint8_t alaw[18] = {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
        EXPECT_TRUE(std::equal(h.audioStrf->data.begin(), h.audioStrf->data.end(), std::begin(alaw)));

        EXPECT_EQ(streams[1].codecName, "pcm_alaw");
        EXPECT_EQ(streams[1].sampleRate, 8000);
        EXPECT_EQ(streams[1].channels, 1);

        // The recording's sound, after the silence (if any) that starts it at its time beside the pictures.
        const auto expectedAudio = AlawAudioHashes(rec);
        const auto audio = kxtest::ProbePackets(out, 1);
        std::size_t silent = 0;
        while (silent < audio.size() && audio[silent].hash == kxtest::Md5Text(std::vector<std::uint8_t>(
                                                                  audio[silent].size, kAlawSilence))) {
            ++silent;
        }
        ASSERT_EQ(audio.size() - silent, expectedAudio.size());
        std::uint32_t audioBytes = 0;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            if (i >= silent) {
                EXPECT_EQ(audio[i].hash, expectedAudio[i - silent]) << i;
            }
            audioBytes += static_cast<std::uint32_t>(audio[i].size);
        }
        EXPECT_EQ(U32(h.audioStrh->data, 32), audioBytes) << "audio length in bytes";
    }
}

// A recording of sound alone, or with video that has no key frame to start from: the file declares the
// audio stream alone (a picture stream of 0x0 would be one that readers warn about), with every sound.
TEST_F(ConvertAviTest, SoundAloneDeclaresNoPictureStream) {
    const Row rows[] = {
        {"no video", With(QcifPattern(1), [](auto& o) { o.video = false; }), {}, false, 0, 0, 0},
        {"video without key frames", QcifPattern(1),
         [](Recording& r) {
             std::erase_if(r.frames, [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
         },
         false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recording rec = recording::MakePattern(row.opt);
        if (row.edit) {
            row.edit(rec);
        }
        const auto out = m_tmp / "out.avi";
        ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(out), "");
        EXPECT_EQ(kxtest::PlayCheck(out), "");
        const RiffFile file = kxtest::ReadRiffFile(out);
        ASSERT_EQ(file.error, "");
        const Headers h = ReadHeaders(file);
        EXPECT_EQ(h.videoStrh, nullptr);
        ASSERT_NE(h.audioStrh, nullptr);
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].codecName, "pcm_alaw");
        const auto expected = AlawAudioHashes(rec);
        const auto audio = kxtest::ProbePackets(out, 0);
        ASSERT_EQ(audio.size(), expected.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].hash, expected[i]) << i;
        }
    }
}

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

// A conversion that cannot start fails cleanly: progress -1, no output file, no descriptor left open.
TEST_F(ConvertAviTest, FailuresLeaveNothingBehind) {
    const Recording good = recording::MakePattern(QcifPattern(1));
    recording::WriteRecording(m_tmp / "good.mivr", good);
    recording::WriteRecording(
        m_tmp / "reencode.mivr",
        recording::MakePattern(With(QcifPattern(1), [](auto& o) { o.videoCodec = 7; })));
    std::ofstream(m_tmp / "not-a-folder") << "a file";
    std::ofstream(m_tmp / "garbage.mivr") << "this is not a recording at all, not even its header";
    recording::WriteRecording(m_tmp / "damaged.mivr", good);
    {
        std::fstream damaged(m_tmp / "damaged.mivr", std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(static_cast<std::streamoff>(std::filesystem::file_size(m_tmp / "damaged.mivr") / 2));
        const std::string junk(64, '\xEE');
        damaged.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    struct Case {
        const char* name;
        std::filesystem::path source, output;
        bool failEncoder = false;
    };
    std::vector<Case> cases = {
        {"missing output folder", m_tmp / "good.mivr", m_tmp / "missing" / "out.avi"},
        {"output folder is a file", m_tmp / "good.mivr", m_tmp / "not-a-folder" / "out.avi"},
        {"missing recording", m_tmp / "missing.mivr", m_tmp / "out1.avi"},
        {"not a recording", m_tmp / "garbage.mivr", m_tmp / "out2.avi"},
        {"damaged records", m_tmp / "damaged.mivr", m_tmp / "out3.avi"},
        {"encoder cannot be created", m_tmp / "reencode.mivr", m_tmp / "out4.avi", true},
    };
    if (geteuid() != 0) {  // the superuser writes into any folder
        std::filesystem::create_directory(m_tmp / "read-only");
        std::filesystem::permissions(m_tmp / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({"unwritable output folder", m_tmp / "good.mivr", m_tmp / "read-only" / "out.avi"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailXvidEncoderCreation(c.failEncoder);
        const int descriptors = OpenDescriptors();
        {
            CConvertAvi convert(c.source.wstring().c_str(), c.output.wstring().c_str());
            EXPECT_FALSE(convert.Start());
            EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
            EXPECT_FALSE(convert.Start());
        }
        FailXvidEncoderCreation(false);
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// An output that takes no data (a full disk) fails the conversion at its first write.
TEST_F(ConvertAviTest, FullDiskFails) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    }
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", recording::MakePattern(QcifPattern(1)));
    const auto out = m_tmp / "full.avi";
    std::filesystem::create_symlink("/dev/full", out);
    CConvertAvi convert(source.wstring().c_str(), out.wstring().c_str());
    ASSERT_TRUE(convert.Start());
    EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_FAILED);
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
