// Recordings converted through each of the three writers, one table of cases for all of them: every file
// read back with ffprobe and ffmpeg (and the AVI with the tests' own RIFF reader) and held against what
// the recording alone says it must contain. A case that not every writer is asked names the writers it
// runs through; each writer adds only its own container's facts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "AviConvert.h"
#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "OutputSwap.h"
#include "RiffTree.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "WriterKind.h"
#include "recording/Edits.h"

namespace {

namespace fs = std::filesystem;
using kxtest::U16;
using kxtest::U32;
using recording::PatternOptions;
using recording::Recording;

constexpr unsigned kMkv = 1, kMp4 = 2, kAvi = 4, kEvery = kMkv | kMp4 | kAvi;

struct Row {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit = {};  // after the jump
    ClockJump jump = {};
    unsigned writers = kEvery;                 // the writers the case runs through
    int height = 0;                            // of the file's pictures, where it is not the recording's
    std::uint32_t aviRate = 25, aviScale = 1;  // the AVI video stream's dwRate and dwScale
    int Height() const { return height != 0 ? height : opt.height; }
};

// A case of sources with little or nothing of one kind: the row, and what its file holds.
struct LittleRow {
    Row row;
    bool video;  // the file holds pictures
    bool audio;  // the file holds sound
};

const Row& RowOf(const Row& row) { return row; }
const Row& RowOf(const LittleRow& little) { return little.row; }

using Streams = std::vector<kxtest::StreamInfo>;

void DropKeyFrames(Recording& r) {
    std::erase_if(r.frames, [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
}

// The AVI as the recorder software wrote it: its headers and formats, every copied frame byte for byte,
// every re-encoded picture as one chunk (the encoder's held-back pictures included), and the audio bytes of
// the recording's A-law or of its PCM encoded to A-law, after the silence (if any) that starts them at their
// time beside the pictures.
void ExpectAviFile(const fs::path& out, const Row& row, const Recording& rec, const Streams& streams,
                   bool reencoded) {
    constexpr std::uint8_t kAlawSilence = 0xD5;
    const kxtest::RiffFile file = kxtest::ReadRiffFile(out);
    ASSERT_EQ(file.error, "");
    const AviHeaders h = ReadAviHeaders(file);
    ASSERT_TRUE(h.videoStrh && h.videoStrf);
    // No audio stream for a recording without audio.
    ASSERT_EQ(h.audioStrh != nullptr, row.opt.audio);
    ASSERT_EQ(h.audioStrf != nullptr, row.opt.audio);
    EXPECT_EQ(kxtest::Fourcc(h.videoStrh->data, 0), "vids");
    EXPECT_EQ(kxtest::Fourcc(h.videoStrh->data, 4), "XVID");
    EXPECT_EQ(U32(h.videoStrh->data, 20), row.aviScale);
    EXPECT_EQ(U32(h.videoStrh->data, 24), row.aviRate);
    EXPECT_EQ(U32(h.videoStrh->data, 40), 10000u);
    EXPECT_EQ(U16(h.videoStrh->data, 52), row.opt.width);
    EXPECT_EQ(U16(h.videoStrh->data, 54), row.Height());
    ASSERT_EQ(h.videoStrf->size, 40u);
    EXPECT_EQ(U32(h.videoStrf->data, 4), static_cast<std::uint32_t>(row.opt.width));
    EXPECT_EQ(U32(h.videoStrf->data, 8), static_cast<std::uint32_t>(row.Height()));
    EXPECT_EQ(U16(h.videoStrf->data, 12), 1);
    EXPECT_EQ(U16(h.videoStrf->data, 14), 12);
    EXPECT_EQ(kxtest::Fourcc(h.videoStrf->data, 16), reencoded ? "XVID" : "H264");
    EXPECT_EQ(U32(h.videoStrf->data, 20), static_cast<std::uint32_t>(row.opt.width * row.Height() * 3 / 2));

    const auto video = kxtest::ProbePackets(out, 0);
    EXPECT_EQ(U32(h.videoStrh->data, 32), video.size() + LeadingEmptyPictures(file)) << "video length";
    if (reencoded) {
        EXPECT_EQ(video.size(), DecodedPictures(rec)) << "one chunk per source picture";
    } else {
        const auto expected = CopiedVideoHashes(rec);
        ASSERT_EQ(video.size(), expected.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].hash, expected[i]) << i;
        }
    }
    if (!row.opt.audio) {
        return;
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

    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].codecName, "pcm_alaw");
    EXPECT_EQ(streams[1].sampleRate, 8000);
    EXPECT_EQ(streams[1].channels, 1);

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

// A writer's facts that the shared cases read.
struct Facts {
    unsigned bit;                // the writer among a case's writers
    const char* extension;       // with its dot
    const char* reencodedCodec;  // of the pictures it encodes
    bool playEveryFile;          // GStreamer reads each of its files to the end too
    bool startsOnAFullDisk;      // nothing it writes reaches the output before Start returns
};

// What each writer's container holds beyond what every writer's does.
struct Mkv {
    using Converter = CConvertMkv;
    static constexpr Facts kFacts = {kMkv, ".mkv", "h264", false, true};

    // Every packet at its own frame's time, in ms; the sound as A-law; a file as long as its frames.
    static void ExpectCopied(const fs::path& out, const Row& row, const Recording& rec,
                             const Streams& streams) {
        const MkvExpectation expect = ExpectMkv(row.opt, rec, row.jump);
        ASSERT_EQ(streams[0].timeBase, (kxtest::Rational{1, 1000}));
        if (row.opt.audio) {
            ExpectAlawStream(streams[1]);
        }
        ExpectVideoPackets(out, expect);
        if (row.opt.audio) {
            ExpectAudio(out, 1, expect);
        }
        ExpectDuration(out, expect);
    }

    // B-frames come out of order; in display order they are the recording's frame times.
    static void ExpectReencoded(const fs::path& out, const Row& row, const Recording& rec,
                                const Streams& streams) {
        const MkvExpectation expect = ExpectMkv(row.opt, rec);
        ExpectAlawStream(streams[1]);
        EXPECT_EQ(SortedPts(out, 0), PtsOf(expect.video));
        // libx264 signs its stream; another H.264 encoder would not.
        std::ifstream file(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("x264 - core"), std::string::npos);
        ExpectAudio(out, 1, expect);
        ExpectDuration(out, expect);
    }

    static void ExpectSound(const fs::path& out, const Streams& streams, const Row& row,
                            const Recording& rec) {
        const int stream = static_cast<int>(streams.size()) - 1;
        ExpectAlawStream(streams[stream]);
        ExpectAudio(out, stream, ExpectMkv(row.opt, rec));
    }
};

struct Mp4 {
    using Converter = CConvertMp4;
    // The MP4 muxer flushes its header within Start.
    static constexpr Facts kFacts = {kMp4, ".mp4", "h264", true, false};

    // Every packet at the time the Matroska writer gives it; the recording's whole sound as MP3.
    static void ExpectCopied(const fs::path& out, const Row& row, const Recording& rec,
                             const Streams& streams) {
        ExpectMp3Track(out, streams[1], rec);
        ExpectVideoPackets(out, ExpectMkv(row.opt, rec, row.jump));
    }

    // B-frames start the decoding order before 0, the display at 0.
    static void ExpectReencoded(const fs::path& out, const Row& row, const Recording& rec,
                                const Streams& streams) {
        ExpectMp3Track(out, streams[1], rec);
        EXPECT_EQ(SortedVideoMs(out), PtsOf(ExpectMkv(row.opt, rec).video));
    }

    static void ExpectSound(const fs::path& out, const Streams& streams, const Row&, const Recording& rec) {
        ExpectMp3Track(out, streams.back(), rec);
    }
};

struct Avi {
    using Converter = CConvertAvi;
    static constexpr Facts kFacts = {kAvi, ".avi", "mpeg4", false, true};

    static void ExpectCopied(const fs::path& out, const Row& row, const Recording& rec,
                             const Streams& streams) {
        ExpectAviFile(out, row, rec, streams, false);
    }
    static void ExpectReencoded(const fs::path& out, const Row& row, const Recording& rec,
                                const Streams& streams) {
        ExpectAviFile(out, row, rec, streams, true);
    }

    // The file declares the audio stream alone (a picture stream of 0x0 would be one that readers warn
    // about), with every sound.
    static void ExpectSound(const fs::path& out, const Streams& streams, const Row&, const Recording& rec) {
        const int stream = static_cast<int>(streams.size()) - 1;
        EXPECT_EQ(kxtest::PlayCheck(out), "");
        const kxtest::RiffFile file = kxtest::ReadRiffFile(out);
        ASSERT_EQ(file.error, "");
        const AviHeaders h = ReadAviHeaders(file);
        EXPECT_EQ(h.videoStrh, nullptr);
        ASSERT_NE(h.audioStrh, nullptr);
        EXPECT_EQ(streams[stream].codecName, "pcm_alaw");
        const auto expected = AlawAudioHashes(rec);
        const auto audio = kxtest::ProbePackets(out, stream);
        ASSERT_EQ(audio.size(), expected.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].hash, expected[i]) << i;
        }
    }
};

template <typename Writer>
class ConvertEachWriterTest : public kxtest::TempFolderTest {
  protected:
    static fs::path Named(const fs::path& folder, const std::string& name) {
        return folder / (name + Writer::kFacts.extension);
    }

    // Converts the recording of each case whose row names this writer and hands the case, the file, the
    // recording as written and the file's streams to `check`.
    template <typename Case, std::size_t N, typename Check>
    void ConvertEach(const Case (&cases)[N], Check check) {
        for (const Case& c : cases) {
            const Row& row = RowOf(c);
            if ((row.writers & Writer::kFacts.bit) == 0) continue;
            SCOPED_TRACE(row.name);
            fs::path out;
            const Recording rec = Convert(row, out);
            check(c, out, rec, kxtest::ProbeStreams(out));
        }
    }

    // Writes the row's recording, converts it, and returns the recording as written.
    Recording Convert(const Row& row, fs::path& output) {
        const Recording rec = MakeEdited(row.opt, row.jump, row.edit);
        const fs::path source = WriteRecordingAt(m_tmp / "source.mivr", rec);
        output = Named(m_tmp.Path(), "out");
        EXPECT_EQ(RunToEnd(std::make_unique<typename Writer::Converter>(source.wstring().c_str(),
                                                                        output.wstring().c_str())),
                  CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
        if (Writer::kFacts.playEveryFile) {
            EXPECT_EQ(kxtest::PlayCheck(output), "");
        }
        return rec;
    }
};

struct WriterNames {
    template <typename T>
    static std::string GetName(int) {
        return std::string(T::kFacts.extension + 1);
    }
};

using Writers = ::testing::Types<Mkv, Mp4, Avi>;
TYPED_TEST_SUITE(ConvertEachWriterTest, Writers, WriterNames);

// Copy mode: every video packet is the recording's frame byte for byte, and a recording without audio gets
// no audio track.
TYPED_TEST(ConvertEachWriterTest, CopiedVideoIsTheRecordingsFrames) {
    const Row rows[] = {
        {.name = "plain", .opt = QcifPattern(2)},
        {.name = "audio starts before the video",
         .opt = With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 500; }),
         .writers = kMkv | kMp4},
        {.name = "recorder clock not starting at 0",
         .opt = With(QcifPattern(2), [](auto& o) { o.firstTimestamp = 73'000; }),
         .writers = kMkv | kMp4},
        {.name = "non-key frames before the first key frame",
         .opt = QcifPattern(2),
         .edit = [](Recording& r) { recording::StartWithNonKeyFrames(r, 4); },
         .writers = kMkv | kMp4},
        {.name = "clock jumps forward", .opt = QcifPattern(2), .jump = {3000, 1.0}, .writers = kMkv | kMp4},
        {.name = "clock goes back", .opt = QcifPattern(2), .jump = {-600, 1.0}, .writers = kMkv | kMp4},
        {.name = "PCM audio (encoded to A-law where the container keeps A-law)",
         .opt = With(QcifPattern(2), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; })},
        {.name = "no audio",
         .opt = With(QcifPattern(1), [](auto& o) { o.audio = false; }),
         .writers = kMkv | kAvi},
        {.name = "audio stamped before the first key frame, stored after it",
         .opt = With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 120; }),
         .edit =
             [](Recording& r) {
                 const auto key =
                     std::find_if(r.frames.begin(), r.frames.end(),
                                  [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
                 std::rotate(r.frames.begin(), key, key + 1);
             },
         .writers = kMkv | kMp4},
        {.name = "12.5 fps",
         .opt = With(QcifPattern(2), [](auto& o) { o.frameRate = 12.5; }),
         .writers = kAvi,
         .aviRate = 25,
         .aviScale = 2},
        {.name = "odd-sized audio frames",
         .opt = With(QcifPattern(1), [](auto& o) { o.audioFrameSamples = 333; }),
         .writers = kAvi},
        {.name = "frames of 1000 samples",
         .opt = With(QcifPattern(2), [](auto& o) { o.audioFrameSamples = 1000; }),
         .writers = kMp4},
    };
    this->ConvertEach(rows,
                      [](const Row& row, const fs::path& out, const Recording& rec, const Streams& streams) {
                          ASSERT_EQ(streams.size(), row.opt.audio ? 2u : 1u);
                          EXPECT_EQ(streams[0].codecName, "h264");
                          EXPECT_EQ(streams[0].width, row.opt.width);
                          EXPECT_EQ(streams[0].height, row.opt.height);
                          TypeParam::ExpectCopied(out, row, rec, streams);
                      });
}

// Re-encode mode: every picture the library decodes reaches the file, the encoder's held-back tail
// included, each at its own frame's time; the file starts with a key frame.
TYPED_TEST(ConvertEachWriterTest, ReencodedVideoHoldsEveryPicture) {
    const auto audioFirst = [](double seconds) {
        return With(QcifPattern(seconds, VIDEO_CODEC_H264_ALT), [](auto& o) { o.audioLeadMs = 300; });
    };
    const auto nonKeyFirst = [](Recording& r) { recording::StartWithNonKeyFrames(r, 3); };
    const Row rows[] = {
        {.name = "MPEG-4 Part 2",
         .opt = With(QcifPattern(3), [](auto& o) { o.videoCodec = VIDEO_CODEC_MPEG4; }),
         .writers = kMkv | kMp4},
        {.name = "MPEG-4 Part 2 at 29.97 fps",
         .opt = With(QcifPattern(3),
                     [](auto& o) {
                         o.videoCodec = VIDEO_CODEC_MPEG4;
                         o.frameRate = 29.97;
                     }),
         .writers = kAvi,
         .aviRate = 30000,
         .aviScale = 1001},
        {.name = "H.264 code 7 with PCM audio",
         .opt = With(QcifPattern(3),
                     [](auto& o) {
                         o.videoCodec = VIDEO_CODEC_H264_ALT;
                         o.audioCodec = AUDIO_CODEC_PCM;
                     })},
        {.name = "half height, line-doubled",
         .opt = With(QcifPattern(1),
                     [](auto& o) {
                         o.width = 704;
                         o.height = 288;
                     }),
         .height = 576},
        {.name = "both recorder flags",
         .opt = With(QcifPattern(3),
                     [](auto& o) {
                         o.byteFlag = 1;
                         o.wordFlag = 1;
                     }),
         .writers = kMkv},
        {.name = "audio first, non-key frames first",
         .opt = audioFirst(3),
         .edit = nonKeyFirst,
         .writers = kMkv | kMp4},
        {.name = "audio first, non-key frames first, 2 s",
         .opt = audioFirst(2),
         .edit = nonKeyFirst,
         .writers = kAvi},
    };
    this->ConvertEach(
        rows, [](const Row& row, const fs::path& out, const Recording& rec, const Streams& streams) {
            ASSERT_EQ(streams.size(), 2u);
            EXPECT_EQ(streams[0].codecName, TypeParam::kFacts.reencodedCodec);
            EXPECT_EQ(streams[0].height, row.Height());
            EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(DecodedPictures(rec)));
            const auto video = kxtest::ProbePackets(out, 0);
            ASSERT_FALSE(video.empty());
            EXPECT_TRUE(video.front().key);
            TypeParam::ExpectReencoded(out, row, rec, streams);
        });
}

// Sources whose sound is missing or tiny, or whose video has no key frame to start from (nothing of it can be
// decoded): the file holds what there is, every picture and every sound of it.
TYPED_TEST(ConvertEachWriterTest, SourcesWithLittleOrNoSoundOrPictures) {
    // One audio frame of 200 samples (25 ms): less than one MP3 encoder frame at 16 kHz.
    const auto tinyAudio = [](Recording& r) {
        bool kept = false;
        std::erase_if(r.frames, [&kept](const recording::Frame& f) {
            const bool drop = f.type == FRAME_TYPE_AUDIO && kept;
            kept = kept || f.type == FRAME_TYPE_AUDIO;
            return drop;
        });
        for (recording::Frame& f : r.frames) {
            if (f.type == FRAME_TYPE_AUDIO) {
                f.data.resize(200);
            }
        }
    };
    const LittleRow rows[] = {
        {{.name = "no video", .opt = With(QcifPattern(1), [](auto& o) { o.video = false; })}, false, true},
        {{.name = "no video, PCM audio",
          .opt = With(QcifPattern(1),
                      [](auto& o) {
                          o.video = false;
                          o.audioCodec = AUDIO_CODEC_PCM;
                      }),
          .writers = kMkv},
         false,
         true},
        {{.name = "video without key frames",
          .opt = QcifPattern(1),
          .edit = DropKeyFrames,
          .writers = kMkv | kAvi},
         false,
         true},
        {{.name = "video without key frames, PCM audio",
          .opt = With(QcifPattern(1), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; }),
          .edit = DropKeyFrames,
          .writers = kMp4},
         false,
         true},
        {{.name = "re-encoded video without key frames, PCM audio",
          .opt = With(QcifPattern(1),
                      [](auto& o) {
                          o.audioCodec = AUDIO_CODEC_PCM;
                          o.videoCodec = VIDEO_CODEC_MPEG4;
                      }),
          .edit = DropKeyFrames,
          .writers = kMkv},
         false,
         true},
        // The mp4 muxer leaves out a track without packets: the file holds the video alone.
        {{.name = "no audio", .opt = With(QcifPattern(1), [](auto& o) { o.audio = false; }), .writers = kMp4},
         true,
         false},
        {{.name = "audio shorter than one encoder frame",
          .opt = QcifPattern(1),
          .edit = tinyAudio,
          .writers = kMp4},
         true,
         true},
    };
    this->ConvertEach(rows, [](const LittleRow& r, const fs::path& out, const Recording& rec,
                               const Streams& streams) {
        ASSERT_EQ(streams.size(), (r.video ? 1u : 0u) + (r.audio ? 1u : 0u));
        if (r.video) {
            EXPECT_EQ(streams[0].codecName, "h264");
            EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(DecodedPictures(rec)));
        }
        if (r.audio) {
            TypeParam::ExpectSound(out, streams, r.row, rec);
        }
    });
}

// A conversion that cannot start fails cleanly: progress -1, no output file, no descriptor left open.
TYPED_TEST(ConvertEachWriterTest, FailuresLeaveNothingBehind) {
    const fs::path& tmp = this->m_tmp.Path();
    const Recording good = recording::MakePattern(QcifPattern(1));
    recording::WriteRecording(tmp / "good.mivr", good);
    recording::WriteRecording(tmp / "reencode.mivr", recording::MakePattern(QcifPattern(1, 7)));
    std::ofstream(tmp / "not-a-folder") << "a file";
    std::ofstream(tmp / "garbage.mivr") << "this is not a recording at all, not even its header";
    WriteDamagedRecording(tmp / "damaged.mivr", good);
    recording::WriteRecording(tmp / "empty.mivr", Recording{});
    Recording noKey = good;
    std::erase_if(noKey.frames, [](const recording::Frame& f) { return f.type != 3; });
    recording::WriteRecording(tmp / "no-key-no-audio.mivr", noKey);
    struct Case {
        const char* name;
        fs::path source, output;
        unsigned writers = kEvery;
        bool failEncoder = false;
    };
    const auto out = [&](const fs::path& folder, const char* name) { return this->Named(folder, name); };
    std::vector<Case> cases = {
        {"missing output folder", tmp / "good.mivr", out(tmp / "missing", "out")},
        {"output folder is a file", tmp / "good.mivr", out(tmp / "not-a-folder", "out")},
        {"missing recording", tmp / "missing.mivr", out(tmp, "out1")},
        {"not a recording", tmp / "garbage.mivr", out(tmp, "out2")},
        {"damaged records", tmp / "damaged.mivr", out(tmp, "out3")},
        // Nothing to write: Matroska's muxer would leave a file that ffprobe cannot read.
        {"no frame at all", tmp / "empty.mivr", out(tmp, "out4"), kMkv},
        {"neither a key frame nor audio", tmp / "no-key-no-audio.mivr", out(tmp, "out5"), kMkv},
        {"encoder cannot be created", tmp / "reencode.mivr", out(tmp, "out4"), kAvi, true},
    };
    if (geteuid() != 0) {  // the superuser writes into any folder
        fs::create_directory(tmp / "read-only");
        fs::permissions(tmp / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"unwritable output folder", tmp / "good.mivr", out(tmp / "read-only", "out")});
    }
    for (const Case& c : cases) {
        if ((c.writers & TypeParam::kFacts.bit) == 0) continue;
        SCOPED_TRACE(c.name);
        FailXvidEncoderCreation(c.failEncoder);
        const int descriptors = OpenDescriptors();
        {
            typename TypeParam::Converter convert(c.source.wstring().c_str(), c.output.wstring().c_str());
            EXPECT_FALSE(convert.Start());
            EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
            EXPECT_FALSE(convert.Start());
        }
        FailXvidEncoderCreation(false);
        EXPECT_FALSE(fs::exists(c.output));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// An output that takes no data (a full disk) fails the conversion. The Matroska writer finds out at the
// trailer (a file this small is still all in libavformat's buffer until then) and the AVI writer at its
// first write, both after Start; the MP4 muxer flushes its header within Start.
TYPED_TEST(ConvertEachWriterTest, FullDiskFails) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    }
    const fs::path source =
        WriteRecordingAt(this->m_tmp / "source.mivr", recording::MakePattern(QcifPattern(1)));
    const fs::path out = this->Named(this->m_tmp.Path(), "full");
    fs::create_symlink("/dev/full", out);
    typename TypeParam::Converter convert(source.wstring().c_str(), out.wstring().c_str());
    const bool started = convert.Start();
    if (TypeParam::kFacts.startsOnAFullDisk) {
        ASSERT_TRUE(started);
    }
    EXPECT_EQ(started ? WaitForProgressEnd(convert) : convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out))) << "the link to the device was removed";
}

// The writer whose every frame the output refuses: nothing is written, so the conversion fails and the
// writer takes away what it made.
template <typename Writer>
class RefusingFrames : public Writer {
  public:
    RefusingFrames(const fs::path& src, const fs::path& dst)
        : Writer(src.wstring().c_str(), dst.wstring().c_str()) {}
    ~RefusingFrames() override { this->Close(); }

  protected:
    bool WriteVideo(const std::uint8_t*, int, bool) override { return false; }
    bool WriteAudio(const std::uint8_t*, int) override { return false; }
};

// Reads a pipe to its end on a thread of its own, as the other end of a shell's pipe would; a writer that
// never opened the pipe does not keep it waiting. A writer that keeps it open past a hang guard's minute
// fails the test instead of holding it at its end.
class PipeReader {
  public:
    explicit PipeReader(const fs::path& fifo)
        : m_fifo(fifo), m_thread([this] {
              const int fd = ::open(m_fifo.c_str(), O_RDONLY | O_CLOEXEC);
              if (fd < 0) return;
              const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
              char buffer[65536];
              for (;;) {
                  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      giveUp - std::chrono::steady_clock::now());
                  if (left.count() <= 0) {
                      m_late = true;
                      break;
                  }
                  pollfd ready{fd, POLLIN, 0};
                  const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
                  if (polled < 0 && errno == EINTR) continue;
                  if (polled < 0 || (polled == 1 && ::read(fd, buffer, sizeof buffer) <= 0)) break;
              }
              ::close(fd);
          }) {}
    ~PipeReader() {
        const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        m_thread.join();
        EXPECT_FALSE(m_late) << "the pipe's writer still held it open a minute after it was opened";
    }

  private:
    fs::path m_fifo;
    std::atomic<bool> m_late{false};  // written by the reading thread, read after its end
    std::thread m_thread;
};

// A failed conversion takes away only a regular file that its output path names itself: a device, a pipe or
// a symbolic link it was told to write into is still there afterwards, and so is the link's target; so is a
// file that took the name the moment the writer had opened it, which is not the file the writer made.
TYPED_TEST(ConvertEachWriterTest, FailuresRemoveOnlyARegularFileTheOutputNames) {
    const fs::path& tmp = this->m_tmp.Path();
    const fs::path source = WriteRecordingAt(tmp / "source.mivr", recording::MakePattern(QcifPattern(1)));
    enum Kind { kNew, kLinkToFile, kLinkToPipe, kDevice, kSwappedIn };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"a file the writer made", kNew},
        {"a symbolic link to a regular file", kLinkToFile},
        {"a symbolic link to a pipe", kLinkToPipe},
        {"a device node", kDevice},
        {"a file renamed onto the path right after the writer opened it", kSwappedIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = this->Named(tmp, std::string("out-") + std::to_string(c.kind));
        const fs::path target = tmp / ("target-" + std::to_string(c.kind));
        std::unique_ptr<PipeReader> reader;
        std::unique_ptr<OutputSwap> swap;
        switch (c.kind) {
            case kNew:
                break;
            case kLinkToFile:
                std::ofstream(target) << "before";
                fs::create_symlink(target, out);
                break;
            case kLinkToPipe:
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
                fs::create_symlink(target, out);
                reader = std::make_unique<PipeReader>(target);
                break;
            case kDevice:
                // The node of /dev/full: a device that takes no data.
                if (::mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
                    std::cout << "skipped: no device node can be made here\n";
                    continue;
                }
                break;
            case kSwappedIn:
                std::ofstream(target) << "not the writer's";
                swap = std::make_unique<OutputSwap>(out, target);
                break;
        }
        EXPECT_EQ(RunToEnd(std::make_unique<RefusingFrames<typename TypeParam::Converter>>(source, out)),
                  CONVERT_PROGRESS_FAILED);
        reader.reset();
        const fs::file_status status = fs::symlink_status(out);
        switch (c.kind) {
            case kNew:
                EXPECT_FALSE(fs::exists(status)) << "the writer's own empty file was left";
                break;
            case kLinkToFile:
                EXPECT_TRUE(fs::is_symlink(status));
                EXPECT_TRUE(fs::is_regular_file(target));
                break;
            case kLinkToPipe:
                EXPECT_TRUE(fs::is_symlink(status));
                EXPECT_TRUE(fs::is_fifo(target));
                break;
            case kDevice:
                EXPECT_TRUE(fs::is_character_file(status));
                break;
            case kSwappedIn: {
                ASSERT_TRUE(swap->Done()) << "the writer did not open the output";
                std::ifstream in(out);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the writer's");
                break;
            }
        }
    }
}

}  // namespace
