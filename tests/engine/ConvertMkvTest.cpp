// Recordings converted to Matroska, each file read back with ffprobe and ffmpeg and held against what the
// recording alone says it must contain: what only the Matroska writer is asked (its recorder clock's jumps
// and wraps, its last picture's length, a path beyond ASCII). The cases every writer is asked are in
// ConvertEachWriterTest.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "ConvertMkv.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "TempFolder.h"
#include "TestMedia.h"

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

class ConvertMkvTest : public kxtest::TempFolderTest {
  protected:
    // Writes the row's recording, converts it, and returns the recording as written.
    Recording Convert(const Row& row, std::filesystem::path& output) {
        const Recording rec = MakeEdited(row.opt, row.jump, row.edit);
        const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
        output = m_tmp / "out.mkv";
        EXPECT_EQ(ConvertToMkv(source, output), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
        return rec;
    }
};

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

}  // namespace
