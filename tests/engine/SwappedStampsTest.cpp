// Neighbouring pictures stamped out of order, as a recorder's jitter stamps them, converted to Matroska, MP4
// and AVI: a picture stamped a little before the one before it is no clock set back. Matroska keeps every
// frame at its stamp (a picture stamped at or before the one before it 1 ms after that one) and MP4 its
// pictures likewise; in all three, as FFmpeg reads them and as GStreamer plays them, each second's white
// picture lies as far from its beep as the recording made them, to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "AviConvert.h"
#include "GstTimes.h"
#include "MkvExpectation.h"
#include "Mp4Expectation.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

// How far a second's picture may lie from its sound, against the recording: the jitter of the picture's
// stamp (20 ms) and the ms of a picture kept after the one before it.
constexpr double kSyncMs = 25.0;

struct SwapCase {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

enum class Container { Matroska, Mp4, Avi };

// Small pictures with a white one and a beep at every whole second.
PatternOptions Flashing(double fps, double seconds) {
    PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.frameRate = fps;
    opt.seconds = seconds;
    opt.gop = 25;
    opt.flashAndBeep = true;
    return opt;
}

// Every picture stamped up to 20 ms off its time, and each minute two pictures stamped before the ones
// before them, 1 ms and 30 ms, half a second after the minute's white picture (the stamp of a picture
// stamped before its predecessor says nothing of when it was taken; its neighbours' do). Each of the two
// follows a picture stamped after every one before it, so that the step back is what it says.
std::function<void(Recording&)> JitterAndSwaps(double fps, std::uint32_t seed) {
    return [=](Recording& rec) {
        recording::JitterPictures(rec, 20, seed);
        std::vector<std::int32_t> stamps;
        for (const recording::Frame& f : rec.frames) {
            if (f.isVideo()) {
                stamps.push_back(f.timestamp);
            }
        }
        // The first picture from `from` on whose predecessor was stamped after every picture before it.
        const auto afterRising = [&](std::size_t from) {
            std::size_t p = from;
            while (*std::max_element(stamps.begin() + static_cast<std::ptrdiff_t>(p) - 3,
                                     stamps.begin() + static_cast<std::ptrdiff_t>(p) - 1) >= stamps[p - 1]) {
                ++p;
            }
            return p;
        };
        for (int minute = 0; minute * 60 < 600; ++minute) {
            const std::size_t first =
                afterRising(static_cast<std::size_t>(std::llround((minute * 60 + 0.5) * fps)));
            recording::StampBeforePredecessor(rec, first, 1);
            stamps[first] = stamps[first - 1] - 1;
            recording::StampBeforePredecessor(rec, afterRising(first + 3), 30);
        }
    };
}

// The frames' times that Matroska keeps, in ms from the earliest: each its stamp, a picture stamped at or
// before the one before it 1 ms after that one.
struct StampTimes {
    std::vector<std::int64_t> video;
    std::vector<std::int64_t> audio;
};

StampTimes FromStamps(const Recording& rec) {
    StampTimes times;
    for (const recording::Frame& f : rec.frames) {
        if (f.type == FRAME_TYPE_AUDIO) {
            times.audio.push_back(f.timestamp);
        } else if (f.isVideo()) {
            times.video.push_back(times.video.empty()
                                      ? f.timestamp
                                      : std::max<std::int64_t>(f.timestamp, times.video.back() + 1));
        }
    }
    const std::int64_t origin = std::min(times.video.front(), times.audio.front());
    for (auto* stream : {&times.video, &times.audio}) {
        for (std::int64_t& t : *stream) {
            t -= origin;
        }
    }
    return times;
}

// Each second's white picture and beep, found near where the recording made them (the file may start a
// picture's jitter earlier or later), lie as far apart as the recording made them, to kSyncMs: the
// pictures' times, not their stamps, are the truth.
void ExpectEverySecondInSync(const std::vector<double>& flashes, const std::vector<double>& beeps,
                             const MkvExpectation& recorded) {
    constexpr double kSearchMs = 250;
    const auto near = [&](const std::vector<double>& times, double want) -> std::optional<double> {
        for (const double t : times) {
            if (std::abs(t - want) <= kSearchMs) {
                return t;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(flashes.size(), recorded.flashes.size()) << "white pictures";
    EXPECT_EQ(beeps.size(), recorded.beeps.size()) << "beeps";
    std::size_t checked = 0;
    for (const auto& [second, flashAt] : recorded.flashes) {
        const auto beep = std::find_if(recorded.beeps.begin(), recorded.beeps.end(),
                                       [&](const auto& b) { return b.first == second; });
        if (beep == recorded.beeps.end()) {
            continue;
        }
        const auto flash = near(flashes, flashAt);
        const auto sound = near(beeps, beep->second);
        ASSERT_TRUE(flash) << "no white picture near " << flashAt << " ms, second " << second;
        ASSERT_TRUE(sound) << "no beep near " << beep->second << " ms, second " << second;
        const double error = (*flash - *sound) - (flashAt - beep->second);
        EXPECT_LE(std::abs(error), kSyncMs)
            << "second " << second << ": picture at " << *flash << " ms, sound at " << *sound << " ms";
        ++checked;
    }
    EXPECT_GT(checked, recorded.beeps.size() / 2);
}

class SwappedStampsTest : public kxtest::TempFolderTest,
                          public testing::WithParamInterface<std::tuple<SwapCase, Container>> {};

TEST_P(SwappedStampsTest, PicturesStayWithTheirSound) {
    const auto& [c, container] = GetParam();
    const Recording made = recording::MakePattern(c.opt);
    Recording rec = made;
    c.edit(rec);
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", rec);
    const StampTimes stamps = FromStamps(rec);
    std::filesystem::path out;
    const char* demuxer = "";
    switch (container) {
        case Container::Matroska:
            out = m_tmp / "out.mkv";
            demuxer = "matroskademux";
            ASSERT_EQ(ConvertToMkv(source, out), CONVERT_PROGRESS_DONE);
            EXPECT_EQ(SortedPts(out, 0), stamps.video);
            EXPECT_EQ(SortedPts(out, 1), stamps.audio);
            break;
        case Container::Mp4:
            out = m_tmp / "out.mp4";
            demuxer = "qtdemux";
            ASSERT_EQ(ConvertToMp4(source, out), CONVERT_PROGRESS_DONE);
            EXPECT_EQ(SortedVideoMs(out), stamps.video);
            break;
        case Container::Avi:
            out = m_tmp / "out.avi";
            demuxer = "avidemux";
            ASSERT_EQ(ConvertToAvi(source, out), CONVERT_PROGRESS_DONE);
            break;
    }

    // Where the recording took each second's picture and made its beep.
    const MkvExpectation recorded = ExpectMkv(c.opt, made);
    const auto played = m_tmp / "played.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(out, demuxer, true, true, played), "");
    for (const auto& [reader, file] : {std::pair{"FFmpeg", out}, std::pair{"GStreamer", played}}) {
        SCOPED_TRACE(reader);
        ExpectEverySecondInSync(FlashTimes(file), BeepTimes(file, 1), recorded);
    }
}

const SwapCase kCases[] = {
    {"rate_29_97_jitter_20ms_10_minutes", Flashing(30000.0 / 1001, 600), JitterAndSwaps(30000.0 / 1001, 1)},
    {"rate_30_jitter_20ms_10_minutes", Flashing(30, 600), JitterAndSwaps(30, 2)},
    {"rate_50_jitter_20ms_10_minutes", Flashing(50, 600), JitterAndSwaps(50, 3)},
    {"rate_25_one_picture_1ms_before_its_predecessor", Flashing(25, 60),
     [](Recording& rec) { recording::StampBeforePredecessor(rec, 260, 1); }},
};

std::string CaseName(const testing::TestParamInfo<std::tuple<SwapCase, Container>>& info) {
    static const char* const kContainers[] = {"mkv", "mp4", "avi"};
    return std::string(std::get<0>(info.param).name) + "_" +
           kContainers[static_cast<int>(std::get<1>(info.param))];
}

// Each case its own test, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Recordings, SwappedStampsTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(Container::Matroska, Container::Mp4,
                                                          Container::Avi)),
                         CaseName);

}  // namespace
