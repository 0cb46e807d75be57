// Recordings converted to Matroska, each file read back with ffprobe and ffmpeg and held against what the
// recording alone says it must contain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "ConvertMkv.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

struct Row {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;  // after the jump
    ClockJump jump{};
};

std::vector<kxtest::PacketInfo> Packets(const std::filesystem::path& file, int stream) {
    return kxtest::ProbePackets(file, stream);
}

void ExpectAlawStream(const kxtest::StreamInfo& s) {
    EXPECT_EQ(s.codecName, "pcm_alaw");
    EXPECT_EQ(s.sampleRate, 8000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.bitRate, 48000);
}

// The audio packets are the recording's A-law frames (or its PCM encoded to A-law), each at its own time.
void ExpectAudio(const std::filesystem::path& file, int stream, const MkvExpectation& expect) {
    const auto audio = Packets(file, stream);
    ASSERT_EQ(audio.size(), expect.audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(audio[i].hash, expect.audio[i].hash);
        EXPECT_EQ(audio[i].pts, expect.audio[i].pts);
    }
}

void ExpectDuration(const std::filesystem::path& file, const MkvExpectation& expect) {
    const auto format = kxtest::ProbeFormat(file);
    ASSERT_TRUE(format && format->duration);
    EXPECT_NEAR(*format->duration * 1000.0, static_cast<double>(expect.endMs),
                static_cast<double>(expect.frameMs));
}

class ConvertMkvTest : public kxtest::TempFolderTest {
  protected:
    // Writes the row's recording, converts it, and returns the recording as written.
    Recording Convert(const Row& row, std::filesystem::path& output) {
        Recording rec = recording::MakePattern(row.opt);
        if (row.jump.ms != 0) {
            recording::InsertGap(rec, row.jump.ms, row.jump.atSeconds);
        }
        if (row.edit) {
            row.edit(rec);
        }
        const auto source = m_tmp / "source.mivr";
        recording::WriteRecording(source, rec);
        output = m_tmp / "out.mkv";
        EXPECT_EQ(ConvertToMkv(source, output), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
        return rec;
    }
};

// Copy mode: every video packet is the recording's frame byte for byte, at its own frame's time.
TEST_F(ConvertMkvTest, CopiedVideoIsTheRecordingsFrames) {
    const Row rows[] = {
        {"plain", QcifPattern(2), {}},
        {"audio starts before the video", With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 500; }), {}},
        {"recorder clock not starting at 0",
         With(QcifPattern(2), [](auto& o) { o.firstTimestamp = 73'000; }),
         {}},
        {"non-key frames before the first key frame", QcifPattern(2),
         [](Recording& r) { recording::StartWithNonKeyFrames(r, 4); }},
        {"clock jumps forward", QcifPattern(2), {}, {3000, 1.0}},
        {"clock goes back", QcifPattern(2), {}, {-600, 1.0}},
        {"PCM audio encoded to A-law, video still copied",
         With(QcifPattern(2), [](auto& o) { o.audioCodec = AUDIO_CODEC_PCM; }),
         {}},
        {"no audio", With(QcifPattern(1), [](auto& o) { o.audio = false; }), {}},
        {"audio stamped before the first key frame, stored after it",
         With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 120; }),
         [](Recording& r) {
             const auto key = std::find_if(r.frames.begin(), r.frames.end(), [](const recording::Frame& f) {
                 return f.type == FRAME_TYPE_KEY;
             });
             std::rotate(r.frames.begin(), key, key + 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        const Recording rec = Convert(row, out);
        const MkvExpectation expect = ExpectMkv(row.opt, rec, row.jump);

        // A recording without audio gets no audio track.
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), row.opt.audio ? 2u : 1u);
        EXPECT_EQ(streams[0].codecName, "h264");
        EXPECT_EQ(streams[0].width, row.opt.width);
        EXPECT_EQ(streams[0].height, row.opt.height);
        ASSERT_EQ(streams[0].timeBase, (kxtest::Rational{1, 1000}));
        if (row.opt.audio) {
            ExpectAlawStream(streams[1]);
        }

        const auto video = Packets(out, 0);
        ASSERT_EQ(video.size(), expect.video.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(video[i].hash, expect.video[i].hash);
            EXPECT_EQ(video[i].key, expect.video[i].key);
            EXPECT_EQ(video[i].pts, expect.video[i].pts);
        }
        if (row.opt.audio) {
            ExpectAudio(out, 1, expect);
        }
        ExpectDuration(out, expect);
    }
}

// Re-encode mode: every picture the library decodes reaches the file, the encoder's held-back tail included,
// each at its own frame's time.
TEST_F(ConvertMkvTest, ReencodedVideoHoldsEveryPicture) {
    struct ReRow {
        Row row;
        int height;
    };
    const ReRow rows[] = {
        {{"MPEG-4 Part 2", With(QcifPattern(3), [](auto& o) { o.videoCodec = VIDEO_CODEC_MPEG4; }), {}}, 144},
        {{"H.264 code 7 with PCM audio",
          With(QcifPattern(3),
               [](auto& o) {
                   o.videoCodec = VIDEO_CODEC_H264_ALT;
                   o.audioCodec = AUDIO_CODEC_PCM;
               }),
          {}},
         144},
        {{"half height",
          With(QcifPattern(1),
               [](auto& o) {
                   o.width = 704;
                   o.height = 288;
               }),
          {}},
         576},
        {{"both recorder flags",
          With(QcifPattern(3),
               [](auto& o) {
                   o.byteFlag = 1;
                   o.wordFlag = 1;
               }),
          {}},
         144},
        {{"audio first, non-key frames first",
          With(QcifPattern(3),
               [](auto& o) {
                   o.videoCodec = VIDEO_CODEC_H264_ALT;
                   o.audioLeadMs = 300;
               }),
          [](Recording& r) { recording::StartWithNonKeyFrames(r, 3); }},
         144},
    };
    for (const ReRow& r : rows) {
        SCOPED_TRACE(r.row.name);
        std::filesystem::path out;
        const Recording rec = Convert(r.row, out);
        const MkvExpectation expect = ExpectMkv(r.row.opt, rec);

        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].codecName, "h264");
        EXPECT_EQ(streams[0].height, r.height);
        ExpectAlawStream(streams[1]);
        EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(expect.video.size()));
        // B-frames come out of order; in display order they are the recording's frame times.
        EXPECT_EQ(SortedPts(out, 0), PtsOf(expect.video));
        EXPECT_TRUE(Packets(out, 0).front().key);
        // libx264 signs its stream; another H.264 encoder would not.
        std::ifstream file(out, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("x264 - core"), std::string::npos);
        ExpectAudio(out, 1, expect);
        ExpectDuration(out, expect);
    }
}

// A recorder clock that jumps: a flash and a beep every second, the clock set back or forward 3 s at second
// 2. Back, the file keeps one continuous timeline and loses nothing; forward, it keeps the gap. Either way
// every picture and every sound lies where the recording made it, and ffmpeg and GStreamer read the file
// without a word.
TEST_F(ConvertMkvTest, RecorderClockJumpsKeepEveryFrameInItsPlace) {
    const auto flashBeep = [](int videoCodec, double rate, int audioLeadMs) {
        PatternOptions opt = QcifPattern(6);
        opt.flashAndBeep = true;
        opt.gop = 25;
        opt.videoCodec = videoCodec;
        opt.frameRate = rate;
        opt.audioLeadMs = audioLeadMs;
        return opt;
    };
    const Row rows[] = {
        {"back", flashBeep(VIDEO_CODEC_H264, 25, 0), {}, {-3000, 2.0}},
        {"forward", flashBeep(VIDEO_CODEC_H264, 25, 0), {}, {3000, 2.0}},
        {"back, audio leading by 300 ms", flashBeep(VIDEO_CODEC_H264, 25, 300), {}, {-3000, 2.0}},
        {"back at 12.5 fps", flashBeep(VIDEO_CODEC_H264, 12.5, 0), {}, {-3000, 2.0}},
        {"back, re-encoded", flashBeep(VIDEO_CODEC_H264_ALT, 25, 0), {}, {-3000, 2.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        const Recording rec = Convert(row, out);
        const MkvExpectation expect = ExpectMkv(row.opt, rec, row.jump);

        if (row.opt.videoCodec == VIDEO_CODEC_H264) {
            const auto video = Packets(out, 0);
            ASSERT_EQ(video.size(), expect.video.size());
            for (std::size_t i = 0; i < video.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(video[i].hash, expect.video[i].hash);
                EXPECT_EQ(video[i].pts, expect.video[i].pts);
            }
        } else {
            EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), static_cast<std::int64_t>(expect.video.size()));
            EXPECT_EQ(SortedPts(out, 0), PtsOf(expect.video));
        }
        ExpectAudio(out, 1, expect);
        ExpectDuration(out, expect);
        ExpectFlashesAndBeeps(out, 1, expect);
        // GStreamer's own Matroska demuxer plays it to its end too.
        EXPECT_EQ(kxtest::PlayCheck(out), "");
    }
}

// Without a key frame nothing of the video can be decoded: the file holds the audio alone.
TEST_F(ConvertMkvTest, SourceWithoutKeyFrameGivesTheAudioAlone) {
    const auto dropKeyFrames = [](Recording& r) {
        std::erase_if(r.frames, [](const recording::Frame& f) { return f.type == FRAME_TYPE_KEY; });
    };
    const Row rows[] = {
        {"no video", With(QcifPattern(1), [](auto& o) { o.video = false; }), {}},
        {"no video, PCM audio encoded to A-law",
         With(QcifPattern(1),
              [](auto& o) {
                  o.video = false;
                  o.audioCodec = AUDIO_CODEC_PCM;
              }),
         {}},
        {"video without key frames", QcifPattern(1), dropKeyFrames},
        {"re-encoded video without key frames, PCM audio",
         With(QcifPattern(1),
              [](auto& o) {
                  o.audioCodec = AUDIO_CODEC_PCM;
                  o.videoCodec = VIDEO_CODEC_MPEG4;
              }),
         dropKeyFrames},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        const Recording rec = Convert(row, out);
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 1u);
        ExpectAlawStream(streams[0]);
        ExpectAudio(out, 0, ExpectMkv(row.opt, rec));
    }
}

// Moves every timestamp on the recorder's 32-bit clock so that the clock passes INT32_MAX, and wraps to
// INT32_MIN, wrapMs after the first frame.
void WrapClockAfter(Recording& rec, std::uint32_t wrapMs) {
    const std::uint32_t shift =
        (std::uint32_t{1} << 31) - wrapMs - static_cast<std::uint32_t>(rec.frames.front().timestamp);
    for (recording::Frame& frame : rec.frames) {
        frame.timestamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame.timestamp) + shift);
    }
}

// A recorder clock that wraps during the recording changes nothing: the file holds what the same recording
// without the wrap gives, time for time.
TEST_F(ConvertMkvTest, ClockWrappingDuringTheRecordingChangesNothing) {
    struct WrapRow {
        const char* name;
        PatternOptions opt;
        std::uint32_t wrapMs;
    };
    const WrapRow rows[] = {
        {"copied", QcifPattern(3), 1000},
        // The file starts at the first audio frame, which lies before the wrap; the first key frame after it.
        {"between the first audio frame and the first key frame",
         With(QcifPattern(2), [](auto& o) { o.audioLeadMs = 500; }), 200},
        {"re-encoded, PCM audio",
         With(QcifPattern(3),
              [](auto& o) {
                  o.videoCodec = VIDEO_CODEC_H264_ALT;
                  o.audioCodec = AUDIO_CODEC_PCM;
              }),
         1000},
    };
    for (const WrapRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Recording plain = recording::MakePattern(row.opt);
        Recording wrapped = plain;
        WrapClockAfter(wrapped, row.wrapMs);
        ASSERT_GT(wrapped.frames.front().timestamp, 0);
        ASSERT_LT(wrapped.frames.back().timestamp, 0);
        const auto source = m_tmp / "wrapped.mivr";
        const auto out = m_tmp / "wrapped.mkv";
        recording::WriteRecording(source, wrapped);
        ASSERT_EQ(ConvertToMkv(source, out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(out), "");

        const MkvExpectation expect = ExpectMkv(row.opt, plain);
        EXPECT_EQ(SortedPts(out, 0), PtsOf(expect.video));
        if (row.opt.videoCodec == VIDEO_CODEC_H264) {
            const auto video = Packets(out, 0);
            ASSERT_EQ(video.size(), expect.video.size());
            for (std::size_t i = 0; i < video.size(); ++i) {
                EXPECT_EQ(video[i].hash, expect.video[i].hash) << i;
            }
        }
        ExpectAudio(out, 1, expect);
        ExpectDuration(out, expect);
    }
}

// The last picture lasts as long as the interval before it by the recorder's clock, whatever rate the
// recording's header declares; a single picture lasts one frame at the header's rate. Without audio, the
// file ends where its last picture does.
TEST_F(ConvertMkvTest, LastPictureLastsTheRecordersOwnInterval) {
    const auto silent = [](double seconds, float headerRate, int videoCodec) {
        PatternOptions opt = QcifPattern(seconds);
        opt.audio = false;
        opt.headerFrameRate = headerRate;
        opt.videoCodec = videoCodec;
        return opt;
    };
    struct RateRow {
        const char* name;
        PatternOptions opt;
        double endMs;
    };
    const RateRow rows[] = {
        {"header rate 0.01, copied", silent(2, 0.01f, VIDEO_CODEC_H264), 2000},
        {"header rate 0.01, re-encoded", silent(2, 0.01f, VIDEO_CODEC_H264_ALT), 2000},
        {"header rate 1000", silent(2, 1000.0f, VIDEO_CODEC_H264), 2000},
        {"a single picture, header rate 10", silent(0.04, 10.0f, VIDEO_CODEC_H264), 100},
    };
    for (const RateRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path out;
        Convert({row.name, row.opt, {}, {}}, out);
        const auto format = kxtest::ProbeFormat(out);
        ASSERT_TRUE(format && format->duration);
        EXPECT_NEAR(*format->duration * 1000.0, row.endMs, 1.0);
    }
}

// The window hands over wide paths of any characters: the file is made under exactly that name (its UTF-8
// bytes on the disk) and holds the whole recording.
TEST_F(ConvertMkvTest, OutputPathBeyondAscii) {
    const PatternOptions opt = QcifPattern(1);
    const Recording rec = recording::MakePattern(opt);
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    const std::wstring output = m_tmp.Path().wstring() + L"/Ausgabe \u00fc \u5f55\u50cf \U0001F4F9.mkv";
    {
        CConvertMkv convert(source.wstring().c_str(), output.c_str());
        ASSERT_TRUE(convert.Start());
        EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);
    }
    const std::filesystem::path onDisk = m_tmp / "Ausgabe \u00fc \u5f55\u50cf \U0001F4F9.mkv";
    ASSERT_TRUE(std::filesystem::exists(onDisk));
    EXPECT_EQ(kxtest::DecodeCheck(onDisk), "");
    EXPECT_EQ(Packets(onDisk, 0).size(), ExpectMkv(opt, rec).video.size());
    ExpectAudio(onDisk, 1, ExpectMkv(opt, rec));
}

// A disk that fills up at the trailer fails the conversion: a file this small is still all in libavformat's
// buffer until the trailer writes it out.
TEST_F(ConvertMkvTest, FullDiskAtTheTrailerFails) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to stand for a full disk";
    }
    const auto source = m_tmp / "source.mivr";
    recording::WriteRecording(source, recording::MakePattern(QcifPattern(1)));
    const auto out = m_tmp / "full.mkv";
    std::filesystem::create_symlink("/dev/full", out);
    CConvertMkv convert(source.wstring().c_str(), out.wstring().c_str());
    ASSERT_TRUE(convert.Start());
    EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_FAILED);
}

// A conversion that cannot start fails cleanly: progress -1, no output file, no descriptor left open.
TEST_F(ConvertMkvTest, FailuresLeaveNothingBehind) {
    const Recording good = recording::MakePattern(QcifPattern(1));
    recording::WriteRecording(m_tmp / "good.mivr", good);
    std::ofstream(m_tmp / "not-a-folder") << "a file";
    std::ofstream(m_tmp / "garbage.mivr") << "this is not a recording at all, not even its header";
    WriteDamagedRecording(m_tmp / "damaged.mivr", good);
    struct Case {
        const char* name;
        std::filesystem::path source, output;
    };
    recording::WriteRecording(m_tmp / "empty.mivr", Recording{});
    Recording noKey = good;
    std::erase_if(noKey.frames, [](const recording::Frame& f) { return f.type != 3; });
    recording::WriteRecording(m_tmp / "no-key-no-audio.mivr", noKey);
    std::vector<Case> cases = {
        {"missing output folder", m_tmp / "good.mivr", m_tmp / "missing" / "out.mkv"},
        {"output folder is a file", m_tmp / "good.mivr", m_tmp / "not-a-folder" / "out.mkv"},
        {"missing recording", m_tmp / "missing.mivr", m_tmp / "out1.mkv"},
        {"not a recording", m_tmp / "garbage.mivr", m_tmp / "out2.mkv"},
        {"damaged records", m_tmp / "damaged.mivr", m_tmp / "out3.mkv"},
        // Nothing to write: Matroska's muxer would leave a file that ffprobe cannot read.
        {"no frame at all", m_tmp / "empty.mivr", m_tmp / "out4.mkv"},
        {"neither a key frame nor audio", m_tmp / "no-key-no-audio.mivr", m_tmp / "out5.mkv"},
    };
    if (geteuid() != 0) {  // the superuser writes into any folder
        std::filesystem::create_directory(m_tmp / "read-only");
        std::filesystem::permissions(m_tmp / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({"unwritable output folder", m_tmp / "good.mivr", m_tmp / "read-only" / "out.mkv"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = OpenDescriptors();
        {
            CConvertMkv convert(c.source.wstring().c_str(), c.output.wstring().c_str());
            EXPECT_FALSE(convert.Start());
            EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
            EXPECT_FALSE(convert.Start());
        }
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

}  // namespace
