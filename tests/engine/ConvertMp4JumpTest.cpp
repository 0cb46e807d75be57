// A recorder's clock set forward by minutes to weeks, and sound lost for longer than the encoded silence
// fills, converted to MP4 and to Matroska: every flash and beep where the recording made it, in both files,
// read by FFmpeg and played by GStreamer; the MP4's packets where the Matroska's are, to one frame; no time
// squeezed, none out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "GstTimes.h"
#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

// Where the clock jumps or the sound is lost: the beep of second 3 and its picture, 200 ms after the audio's
// start at 25 fps, are the first of their streams after it.
constexpr double kAtSeconds = 3.0;
// One MP3 frame at 16 kHz (ms).
constexpr double kMp3FrameMs = 1000.0 * kMp3FrameSamples / 16000.0;

struct JumpCase {
    const char* name;
    PatternOptions opt;
    ClockJump jump{};
    double lostToSeconds = 0;  // the sound is lost from kAtSeconds to here; 0 for none
    std::uintmax_t maxBytes = UINTMAX_MAX;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

// Small pictures with a flash and a beep every second.
PatternOptions Flashing(double seconds, const std::function<void(PatternOptions&)>& edit = {}) {
    PatternOptions opt = QcifPattern(seconds);
    opt.width = 64;
    opt.height = 48;
    opt.gop = 25;
    opt.flashAndBeep = true;
    opt.audioLeadMs = 200;
    if (edit) {
        edit(opt);
    }
    return opt;
}

// The sound the recorder lost is neither in the file nor heard.
void LeaveOutLostSound(MkvExpectation& expect, double fromSeconds, double toSeconds) {
    const auto lost = [&](double ms) { return ms >= fromSeconds * 1000.0 && ms < toSeconds * 1000.0; };
    std::erase_if(expect.audio, [&](const ExpectedPacket& p) { return lost(static_cast<double>(p.pts)); });
    std::erase_if(expect.beeps, [&](const std::pair<int, double>& b) { return lost(b.second); });
}

void ExpectRisingTimes(const std::filesystem::path& file, int stream) {
    const auto packets = kxtest::ProbePackets(file, stream);
    ASSERT_FALSE(packets.empty());
    for (std::size_t i = 1; i < packets.size(); ++i) {
        ASSERT_TRUE(packets[i].dts && packets[i - 1].dts);
        ASSERT_GT(*packets[i].dts, *packets[i - 1].dts) << "stream " << stream << ", packet " << i;
    }
}

// Each packet of the Matroska's sound has one of the MP4's starting within one MP3 frame of it.
void ExpectSoundWhereTheMatroskasIs(const std::filesystem::path& mp4, const std::filesystem::path& mkv) {
    std::vector<double> starts;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(mp4, 1)) {
        starts.push_back(p.ptsTime.value_or(-1e12) * 1000.0);
    }
    std::sort(starts.begin(), starts.end());
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(mkv, 1)) {
        const double at = p.ptsTime.value_or(-1e12) * 1000.0;
        const auto next = std::lower_bound(starts.begin(), starts.end(), at);
        double nearest = std::numeric_limits<double>::max();
        if (next != starts.end()) {
            nearest = *next - at;
        }
        if (next != starts.begin()) {
            nearest = std::min(nearest, at - *std::prev(next));
        }
        EXPECT_LE(nearest, kMp3FrameMs) << "Matroska sound at " << at << " ms";
    }
}

class ConvertMp4JumpTest : public kxtest::TempFolderTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(ConvertMp4JumpTest, EverySoundAndPictureAtItsOwnTime) {
    const JumpCase& c = GetParam();
    const Recording full = MakeEdited(c.opt, c.jump);
    MkvExpectation expect = ExpectMkv(c.opt, full, c.jump);
    Recording rec = full;
    if (c.lostToSeconds > 0) {
        recording::LoseFrames(rec, recording::LostFrames::Audio, kAtSeconds, c.lostToSeconds);
        LeaveOutLostSound(expect, kAtSeconds, c.lostToSeconds);
    }
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    const auto mp4 = m_tmp / "out.mp4";
    const auto mkv = m_tmp / "out.mkv";
    ASSERT_EQ(ConvertToMp4(source, mp4), CONVERT_PROGRESS_DONE);
    ASSERT_EQ(ConvertToMkv(source, mkv), CONVERT_PROGRESS_DONE);

    // Matroska holds every packet at its frame's time.
    EXPECT_EQ(SortedPts(mkv, 0), PtsOf(expect.video));
    EXPECT_EQ(SortedPts(mkv, 1), PtsOf(expect.audio));
    // The MP4 agrees: its pictures at the same times, its sound where the Matroska's is, nothing squeezed.
    EXPECT_EQ(SortedVideoMs(mp4), SortedPts(mkv, 0));
    ExpectSoundWhereTheMatroskasIs(mp4, mkv);
    ExpectRisingTimes(mp4, 0);
    ExpectRisingTimes(mp4, 1);
    // The gap is not filled with encoded silence.
    EXPECT_LT(std::filesystem::file_size(mp4), c.maxBytes);

    // What FFmpeg reads of each file, and what GStreamer plays of it.
    const auto playedMp4 = m_tmp / "played-mp4.mkv";
    const auto playedMkv = m_tmp / "played-mkv.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(mp4, "qtdemux", true, true, playedMp4), "");
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(mkv, "matroskademux", true, true, playedMkv), "");
    for (const auto& [reader, file] :
         {std::pair{"FFmpeg, MP4", mp4}, std::pair{"FFmpeg, Matroska", mkv},
          std::pair{"GStreamer, MP4", playedMp4}, std::pair{"GStreamer, Matroska", playedMkv}}) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(kxtest::DecodeCheck(file), "");
        ExpectFlashesAndBeeps(file, 1, expect);
    }
}

constexpr int kMinute = 60 * 1000;
constexpr int kHour = 60 * kMinute;
constexpr int kDay = 24 * kHour;

// Each case its own test, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(
    ForwardJumps, ConvertMp4JumpTest,
    testing::Values(
        // The longest gap that is filled with encoded silence.
        JumpCase{"ten_minutes", Flashing(6), {10 * kMinute, kAtSeconds}},
        JumpCase{"one_hour", Flashing(6), {kHour, kAtSeconds}, 0, 1'000'000},
        // GStreamer's MP4 reader takes seconds a day of gap to play a file with B-frames as fast as it can.
        JumpCase{"one_hour_reencoded",
                 Flashing(6, [](auto& o) { o.videoCodec = VIDEO_CODEC_H264_ALT; }),
                 {kHour, kAtSeconds},
                 0,
                 1'000'000},
        // Beyond 2^31 ticks of the 16 kHz sound.
        JumpCase{"two_days", Flashing(6), {2 * kDay, kAtSeconds}, 0, 1'000'000},
        JumpCase{"ten_days", Flashing(6), {10 * kDay, kAtSeconds}, 0, 1'000'000},
        // The frames on either side lie 40 ms apart: the clock steps by 2^31 - 1 ms, the longest forward
        // step it can tell from one back. It starts low enough that no timestamp wraps.
        JumpCase{"longest_step",
                 Flashing(6, [](auto& o) { o.firstTimestamp = -10'000; }),
                 {std::numeric_limits<std::int32_t>::max() - 40, kAtSeconds},
                 0,
                 1'000'000},
        // Pictures go on for 11 minutes without sound; few of them, to be quick.
        JumpCase{"sound_lost_for_eleven_minutes", Flashing(668, [](auto& o) { o.frameRate = 5; }), {}, 663}),
    [](const testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

}  // namespace
