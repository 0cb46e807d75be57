// Half-height pictures, which the converter re-encodes, across a recorder clock set forward by an hour and
// by days, to MP4 and to Matroska: every picture before the jump is decoded before any after it, and none
// after it is decoded while those before are still shown; each picture at its time, decoded cleanly by
// FFmpeg, and GStreamer plays the file to its end within a minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "MediaProbe.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "TempFolder.h"
#include "TestMedia.h"

namespace {

// Where the clock jumps: the picture of second 3 is the first after it.
constexpr double kAtSeconds = 3.0;
// A player that has not ended by then is caught in the jump.
constexpr int kPlayDeadlineSeconds = 60;
constexpr int kHour = 60 * 60 * 1000;
constexpr int kDay = 24 * kHour;

struct JumpCase {
    const char* name;
    bool mp4;  // else Matroska
    int jumpMs;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

// 704x288, which the converter re-encodes at twice its height; a flash and a beep every second.
recording::PatternOptions HalfHeight() {
    recording::PatternOptions opt;
    opt.width = 704;
    opt.height = 288;
    opt.seconds = 6;
    opt.gop = 25;
    opt.flashAndBeep = true;
    return opt;
}

std::optional<std::int64_t> Ms(const std::optional<double>& seconds) {
    if (!seconds) {
        return std::nullopt;
    }
    return std::llround(*seconds * 1000.0);
}

class ReencodedJumpTest : public kxtest::TempFolderTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(ReencodedJumpTest, NoPictureIsDecodedAcrossTheJump) {
    const JumpCase& c = GetParam();
    const recording::PatternOptions opt = HalfHeight();
    const ClockJump jump{c.jumpMs, kAtSeconds};
    const recording::Recording rec = MakeEdited(opt, jump);
    const MkvExpectation expect = ExpectMkv(opt, rec, jump);
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    const auto out = m_tmp / (c.mp4 ? "out.mp4" : "out.mkv");
    ASSERT_EQ(c.mp4 ? ConvertToMp4(source, out) : ConvertToMkv(source, out), CONVERT_PROGRESS_DONE);

    ExpectEveryPictureOnce(out, expect, false);
    EXPECT_EQ(kxtest::DecodeCheck(out), "");
    ExpectFlashesAndBeeps(out, 1, expect);

    // The recording lasts seconds: its pictures after the jump are shown from the jump's length on, those
    // before it within seconds of the start. In decoding order (the file's), every picture before the jump
    // comes first. MP4 stores decoding times too (Matroska none: what ffprobe reports for it is FFmpeg's
    // guess from the shown times): each picture after the jump is decoded after the last one before it is
    // shown, not days before its own time.
    std::int64_t lastShownBefore = std::numeric_limits<std::int64_t>::min();
    std::optional<std::int64_t> firstDecodedAfter;
    bool afterSeen = false;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(out, 0)) {
        const auto pts = Ms(p.ptsTime);
        ASSERT_TRUE(pts);
        if (*pts < c.jumpMs) {
            EXPECT_FALSE(afterSeen) << "the picture of " << *pts << " ms is decoded after the jump";
            lastShownBefore = std::max(lastShownBefore, *pts);
        } else if (!afterSeen) {
            afterSeen = true;
            firstDecodedAfter = Ms(p.dtsTime);
        }
    }
    ASSERT_TRUE(afterSeen);
    if (c.mp4) {
        ASSERT_TRUE(firstDecodedAfter);
        EXPECT_GT(*firstDecodedAfter, lastShownBefore);
    }

    EXPECT_EQ(kxtest::PlayCheck(out, kPlayDeadlineSeconds), "");
}

INSTANTIATE_TEST_SUITE_P(ForwardJumps, ReencodedJumpTest,
                         testing::Values(JumpCase{"mp4_one_hour", true, kHour},
                                         JumpCase{"mp4_two_days", true, 2 * kDay},
                                         JumpCase{"matroska_one_hour", false, kHour},
                                         JumpCase{"matroska_two_days", false, 2 * kDay}),
                         [](const testing::TestParamInfo<JumpCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
