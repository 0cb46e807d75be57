// Cameras that do not keep their nominal rate, converted end to end: a flash and a beep every second, the
// camera a little fast or slow with jitter and pictures lost, or changing its rate. Matroska keeps every
// frame at its own time, so its flash-beep distance is what the recording holds; the AVI (which has no time
// on its chunks) and the MP4 must keep each second's flash as near its beep, to 20 ms, from the first second
// to the last, as FFmpeg reads them and as GStreamer plays them; and their streams end within a picture of
// where the recording's do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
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

// How far a picture may be from its sound, beyond what the recording holds: what a viewer cannot tell.
constexpr double kSyncMs = 20.0;
// A beep's flash is looked for this near it.
constexpr double kPairMs = 400.0;

struct ClockCase {
    std::string name;
    PatternOptions opt;
    int jitterMs = 0;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

// Each second's beep (ms on the file's timeline) and its flash's distance from it, where the file has both.
struct Second {
    double beep = 0;
    std::optional<double> flashLessBeep;
};

std::vector<Second> Seconds(const std::filesystem::path& file) {
    const std::vector<double> flashes = FlashTimes(file);
    std::vector<Second> seconds;
    for (const double beep : BeepTimes(file, 1)) {
        Second s{beep, std::nullopt};
        for (const double flash : flashes) {
            if (std::abs(flash - beep) <= kPairMs) {
                s.flashLessBeep = flash - beep;
            }
        }
        seconds.push_back(s);
    }
    return seconds;
}

// Where the last picture ends less where the last sound ends (ms): a picture lasts one interval of the
// rate (`frameMs`), whatever a reader says of the last one.
double VideoLongerMs(const std::filesystem::path& file, double frameMs) {
    const auto packets = [&](int stream) {
        const auto all = kxtest::ProbePackets(file, stream);
        return all.empty() ? kxtest::PacketInfo{} : all.back();
    };
    const kxtest::PacketInfo picture = packets(0);
    const kxtest::PacketInfo sound = packets(1);
    const double videoEnd = picture.ptsTime.value_or(picture.dtsTime.value_or(0)) * 1000.0 + frameMs;
    const double audioEnd = (sound.ptsTime.value_or(0) + sound.durationTime.value_or(0)) * 1000.0;
    return videoEnd - audioEnd;
}

class AviClockTest : public kxtest::TempFolderTest, public testing::WithParamInterface<ClockCase> {};

TEST_P(AviClockTest, EveryFlashWithItsBeepAsTheRecordingHasIt) {
    const ClockCase& c = GetParam();
    Recording rec = recording::MakePattern(c.opt);
    if (c.jitterMs > 0) {
        recording::JitterPictures(rec, c.jitterMs, 7);
    }
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    const auto mkv = m_tmp / "out.mkv";
    const auto avi = m_tmp / "out.avi";
    const auto mp4 = m_tmp / "out.mp4";
    ASSERT_EQ(ConvertToMkv(source, mkv), CONVERT_PROGRESS_DONE);
    ASSERT_EQ(ConvertToAvi(source, avi), CONVERT_PROGRESS_DONE);
    ASSERT_EQ(ConvertToMp4(source, mp4), CONVERT_PROGRESS_DONE);

    const std::vector<Second> recorded = Seconds(mkv);
    ASSERT_GT(recorded.size(), c.opt.seconds / 2) << "beeps in the Matroska file";
    // The recording's interval at its end (no stretch reaches it): how far apart its streams' ends may move.
    const double frameMs = 1000.0 / c.opt.frameRate;
    const double recordedLonger = VideoLongerMs(mkv, 0);

    const auto playedAvi = m_tmp / "played-avi.mkv";
    const auto playedMp4 = m_tmp / "played-mp4.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(avi, "avidemux", true, true, playedAvi), "");
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(mp4, "qtdemux", true, true, playedMp4), "");
    for (const auto& [reader, file] :
         {std::pair{"FFmpeg, AVI", avi}, std::pair{"FFmpeg, MP4", mp4},
          std::pair{"GStreamer, AVI", playedAvi}, std::pair{"GStreamer, MP4", playedMp4}}) {
        SCOPED_TRACE(reader);
        const std::vector<Second> played = Seconds(file);
        ASSERT_EQ(played.size(), recorded.size()) << "beeps";
        int worst = -1;
        double worstMs = 0;
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].flashLessBeep.has_value(), recorded[i].flashLessBeep.has_value())
                << "a flash by the beep at " << played[i].beep << " ms";
            if (played[i].flashLessBeep && recorded[i].flashLessBeep) {
                const double error = std::abs(*played[i].flashLessBeep - *recorded[i].flashLessBeep);
                if (error > worstMs) {
                    worstMs = error;
                    worst = static_cast<int>(i);
                }
            }
        }
        EXPECT_LE(worstMs, kSyncMs) << "second " << worst << ": the flash "
                                    << (worst >= 0 ? *played[worst].flashLessBeep : 0)
                                    << " ms from its beep, "
                                    << (worst >= 0 ? *recorded[worst].flashLessBeep : 0)
                                    << " ms in the recording";
        if (std::string(reader).starts_with("FFmpeg, AVI")) {
            // AVI's pictures last one interval of the stated rate, which the first stream's time base gives.
            const auto streams = kxtest::ProbeStreams(avi);
            ASSERT_FALSE(streams.empty());
            const double statedMs = 1000.0 * streams[0].timeBase.num / streams[0].timeBase.den;
            EXPECT_NEAR(VideoLongerMs(avi, statedMs), recordedLonger + frameMs, frameMs)
                << "pictures against sound, how much longer";
        }
    }
}

// A flash and a beep every second, a key frame every 25 pictures, on small pictures.
PatternOptions Flashing(double seconds, double fps, const std::function<void(PatternOptions&)>& edit = {}) {
    PatternOptions opt = QcifPattern(seconds);
    opt.width = 64;
    opt.height = 48;
    opt.flashAndBeep = true;
    opt.gop = 25;
    opt.frameRate = fps;
    if (edit) {
        edit(opt);
    }
    return opt;
}

// A camera `ppm` off its nominal rate, which the header states; `percent` of its pictures lost.
ClockCase OffNominal(std::string name, double nominal, double ppm, double percent, std::uint32_t seed) {
    PatternOptions opt = Flashing(600, nominal * (1 + ppm * 1e-6), [&](PatternOptions& o) {
        o.headerFrameRate = static_cast<float>(nominal);
        o.lostPictures = recording::PictureLoss{percent, 1, 2, seed};
    });
    return {std::move(name), opt, 10};
}

std::vector<ClockCase> Cases() {
    std::vector<ClockCase> cases = {
        OffNominal("25fps_100ppm_fast_2pc_lost", 25, 100, 2, 1),
        OffNominal("25fps_200ppm_slow_5pc_lost", 25, -200, 5, 2),
        OffNominal("29_97fps_100ppm_slow_3pc_lost", 30000.0 / 1001, -100, 3, 3),
        OffNominal("29_97fps_200ppm_fast_5pc_lost", 30000.0 / 1001, 200, 5, 4),
    };
    PatternOptions everyMinute = Flashing(600, 5, [](PatternOptions& o) {
        for (double at = 30; at < o.seconds; at += 60) {
            o.rateStretches.push_back({at, at + 5, 25});
        }
    });
    cases.push_back({"5fps_with_5s_at_25fps_every_minute", everyMinute, 0});
    PatternOptions halved = Flashing(180, 25, [](PatternOptions& o) { o.rateStretches = {{60, 120, 12.5}}; });
    cases.push_back({"25fps_then_12_5fps_then_25fps", halved, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cameras, AviClockTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

}  // namespace
