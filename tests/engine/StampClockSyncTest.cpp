// A recorder whose stamping clock runs slow or fast against its camera and its sound, converted to AVI, MP4
// and Matroska and played by FFmpeg and by GStreamer: a white picture and a beep at every whole second of
// the recording, each second's picture with its sound from the first second to the last, and both streams
// ending together. Matroska and MP4 keep every frame at its stamp: the seconds lie where the stamps put them.
// An AVI has no time on its chunks and players take the sound at 8000 samples a second: the seconds lie
// where the sound's own clock puts them, and the pictures at the camera's rate counted in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "AviConvert.h"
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

// How far a picture may be from its sound: what a viewer cannot tell.
constexpr double kSyncMs = 20.0;

enum class Container { Avi, Mp4, Mkv };

struct ScaleCase {
    std::string name;
    double stampScale = 1;  // a second of the camera and the sound is stamped as this many
    double seconds = 600;
    Container container = Container::Avi;
    bool reencoded = false;
    int frameRate = 25;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

PatternOptions Flashing(const ScaleCase& c) {
    PatternOptions opt = QcifPattern(c.seconds);
    opt.width = 64;  // quick to make and to read
    opt.height = 48;
    opt.frameRate = c.frameRate;
    opt.gop = 25;
    opt.flashAndBeep = true;
    if (c.reencoded) {
        opt.videoCodec = VIDEO_CODEC_MPEG4;
    }
    return opt;
}

// The times (ms) that `measure` finds, each from the whole second `origin` nearest below it in steps of 900
// s: ffmpeg prints six digits, which hold the ms within 1000 s of an origin.
template <typename Measure>
std::vector<double> FromOrigins(double endMs, Measure measure) {
    constexpr std::int64_t kReachS = 900;
    std::vector<double> times;
    for (std::int64_t origin = 0; static_cast<double>(origin) * 1000 < endMs; origin += kReachS) {
        for (const double t : measure(origin)) {
            if (t >= static_cast<double>(origin) * 1000 - kSyncMs &&
                t < static_cast<double>(origin + kReachS) * 1000 - kSyncMs) {
                times.push_back(t);
            }
        }
    }
    return times;
}

// The first of `times` within a picture and what a viewer cannot tell of `want`.
std::optional<double> Near(const std::vector<double>& times, double want, double frameMs) {
    const auto at = std::lower_bound(times.begin(), times.end(), want - frameMs - kSyncMs);
    if (at != times.end() && std::abs(*at - want) <= frameMs + kSyncMs) {
        return *at;
    }
    return std::nullopt;
}

// Where a stream's last packet ends (ms).
double StreamEnd(const std::filesystem::path& file, int stream, double lastDurationMs) {
    const auto packets = kxtest::ProbePackets(file, stream);
    if (packets.empty()) {
        return 0;
    }
    const kxtest::PacketInfo& last = packets.back();
    const double start = last.ptsTime.value_or(last.dtsTime.value_or(0)) * 1000.0;
    return start + (lastDurationMs > 0 ? lastDurationMs : last.durationTime.value_or(0) * 1000.0);
}

class StampClockSyncTest : public kxtest::TempFolderTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(StampClockSyncTest, EveryPictureWithItsSoundToTheEnd) {
    const ScaleCase& c = GetParam();
    const PatternOptions opt = Flashing(c);
    const Recording made = recording::MakePattern(opt);
    Recording rec = made;
    recording::ScaleStamps(rec, c.stampScale);
    // Where the recording puts each second's picture and sound by the camera's and the sound's clock; the
    // stamps put them `stampScale` times as far from the first frame, which is at 0 in both.
    const MkvExpectation expect = ExpectMkv(opt, made);
    const double scale = c.container == Container::Avi ? 1.0 : c.stampScale;
    const double pictureMs = 1000.0 / c.frameRate;
    const double frameMs = pictureMs * scale;

    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    std::filesystem::path out;
    const char* demuxer = "";
    switch (c.container) {
        case Container::Avi:
            out = m_tmp / "out.avi";
            demuxer = "avidemux";
            ASSERT_EQ(ConvertToAvi(source, out), CONVERT_PROGRESS_DONE);
            break;
        case Container::Mp4:
            out = m_tmp / "out.mp4";
            demuxer = "qtdemux";
            ASSERT_EQ(ConvertToMp4(source, out), CONVERT_PROGRESS_DONE);
            break;
        case Container::Mkv:
            out = m_tmp / "out.mkv";
            demuxer = "matroskademux";
            ASSERT_EQ(ConvertToMkv(source, out), CONVERT_PROGRESS_DONE);
            break;
    }
    const double videoEnd = (static_cast<double>(expect.video.back().pts) + pictureMs) * scale;
    const double audioEnd = static_cast<double>(expect.audio.back().pts + opt.audioFrameSamples / 8) * scale;
    if (c.container == Container::Avi) {
        // The camera's rate by the sound's clock: a picture lasts dwScale / dwRate seconds, the time base
        // that FFmpeg takes from them.
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].timeBase, (kxtest::Rational{1, c.frameRate}));
    }
    if (c.container == Container::Mp4) {
        // As many samples as the sound lasts by the stamps.
        EXPECT_NEAR(static_cast<double>(DecodedSamples(out)), audioEnd * 16,
                    static_cast<double>(2 * kMp3FrameSamples));
    }

    const auto played = m_tmp / "played.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(out, demuxer, true, true, played), "");
    for (const auto& [reader, file] : {std::pair{"FFmpeg", out}, std::pair{"GStreamer", played}}) {
        SCOPED_TRACE(reader);
        const std::vector<double> flashes =
            FromOrigins(videoEnd, [&](std::int64_t origin) { return FlashTimes(file, origin); });
        const std::vector<double> beeps =
            FromOrigins(audioEnd, [&](std::int64_t origin) { return BeepTimes(file, 1, origin); });
        EXPECT_EQ(flashes.size(), expect.flashes.size()) << "white pictures";
        int checked = 0;
        for (const auto& [second, flashAt] : expect.flashes) {
            const auto beep = std::find_if(expect.beeps.begin(), expect.beeps.end(),
                                           [&](const auto& b) { return b.first == second; });
            if (beep == expect.beeps.end()) {
                continue;
            }
            const auto flash = Near(flashes, flashAt * scale, frameMs);
            const auto sound = Near(beeps, beep->second * scale, frameMs);
            ASSERT_TRUE(flash) << "no white picture near " << flashAt * scale << " ms, second " << second;
            ASSERT_TRUE(sound) << "no beep near " << beep->second * scale << " ms, second " << second;
            const double error = (*flash - *sound) - (flashAt - beep->second) * scale;
            ASSERT_LE(std::abs(error), kSyncMs)
                << "second " << second << ": picture at " << *flash << " ms, sound at " << *sound << " ms";
            ++checked;
        }
        EXPECT_GE(checked, static_cast<int>(c.seconds) - 1);
        // Both streams end where the recording ends them, within a picture of each other. AVI's pictures
        // have a decoding time only, and a picture lasts one interval of the rate. An MP3 track ends on a
        // whole encoder frame, and GStreamer ends the MP4's a frame or so early whatever the stamps do (57 ms
        // for a recording of exact stamps): one MP3 frame more there.
        const double endDifference = StreamEnd(file, 0, frameMs) - StreamEnd(file, 1, 0);
        const double mp3FrameMs = c.container == Container::Mp4 ? 1000.0 * kMp3FrameSamples / 16000 : 0;
        EXPECT_NEAR(endDifference, videoEnd - audioEnd, frameMs + mp3FrameMs)
            << "pictures against sound, how much longer";
    }
}

constexpr double kSlow1 = 0.999;
constexpr double kFast1 = 1.001;
constexpr double kSlow5 = 0.995;
constexpr double kFast5 = 1.005;

// Each case its own test, so that they run side by side. Ten minutes: 0.5% is 3 s by then; an hour at 0.1%
// (3.6 s) of 5 pictures a second, which take a minute to make, convert and measure on a busy machine where
// 25 take three.
INSTANTIATE_TEST_SUITE_P(
    Recordings, StampClockSyncTest,
    testing::Values(ScaleCase{"avi_slow_0_1pc", kSlow1}, ScaleCase{"avi_fast_0_1pc", kFast1},
                    ScaleCase{"avi_slow_0_5pc", kSlow5}, ScaleCase{"avi_fast_0_5pc", kFast5},
                    ScaleCase{"avi_slow_0_5pc_reencoded", kSlow5, 600, Container::Avi, true},
                    ScaleCase{"mp4_slow_0_1pc", kSlow1, 600, Container::Mp4},
                    ScaleCase{"mp4_fast_0_1pc", kFast1, 600, Container::Mp4},
                    ScaleCase{"mp4_slow_0_5pc", kSlow5, 600, Container::Mp4},
                    ScaleCase{"mp4_fast_0_5pc", kFast5, 600, Container::Mp4},
                    ScaleCase{"avi_slow_0_1pc_an_hour", kSlow1, 3600, Container::Avi, false, 5},
                    ScaleCase{"mp4_slow_0_1pc_an_hour", kSlow1, 3600, Container::Mp4, false, 5},
                    ScaleCase{"mkv_slow_0_5pc", kSlow5, 600, Container::Mkv},
                    ScaleCase{"mkv_fast_0_5pc", kFast5, 600, Container::Mkv}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

}  // namespace
