// AVI has no time on its chunks: a player places every picture by the video's rate and every sound by its
// position in the audio. Recordings with a white picture and a beep at every whole second, converted to
// AVI and played by FFmpeg and by GStreamer: each second's picture and sound as far apart as the recording
// has them, from the first second to the last, whatever the recording's start, rate or header says.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

// How far a picture may be from its sound, against the recording: what a viewer cannot tell.
constexpr double kSyncMs = 20.0;
// How much that distance may change from the first second to the last: a rate off by 0.01% moves it by
// 60 ms in the 10-minute case.
constexpr double kDriftMs = 5.0;

struct SyncCase {
    const char* name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

// A flash and a beep every second, a key frame every 25 pictures, on small pictures.
PatternOptions Flashing(double seconds, const std::function<void(PatternOptions&)>& edit = {}) {
    PatternOptions opt = QcifPattern(seconds);
    opt.flashAndBeep = true;
    opt.gop = 25;
    if (edit) {
        edit(opt);
    }
    return opt;
}

// The recording's sound begins `ms` after its first picture: its audio records before then are left out.
std::function<void(Recording&)> AudioLate(int ms) {
    return [ms](Recording& rec) {
        const std::int32_t first = rec.frames.front().timestamp;
        std::erase_if(rec.frames, [&](const recording::Frame& f) {
            return f.type == FRAME_TYPE_AUDIO && f.timestamp - first < ms;
        });
    };
}

// Where the recording's audio ends (ms, on the expectation's timeline): its last record's samples.
double AudioEndMs(const Recording& rec, const MkvExpectation& expect) {
    for (auto f = rec.frames.rbegin(); f != rec.frames.rend(); ++f) {
        if (f->type == FRAME_TYPE_AUDIO) {
            const std::size_t samples = f->codec == AUDIO_CODEC_PCM ? f->data.size() / 2 : f->data.size();
            return static_cast<double>(expect.audio.back().pts) + static_cast<double>(samples) / 8.0;
        }
    }
    return 0;
}

// The reader's flashes and beeps against the recording's. The file may start both streams up to one
// picture later than the recording's timeline has them (the video starts on a whole picture), so each is
// looked for near its time, and what counts is the distance between each second's picture and sound.
void ExpectInSync(const std::vector<double>& flashes, const std::vector<double>& beeps,
                  const MkvExpectation& expect, double frameMs) {
    const auto near = [&](const std::vector<double>& times, double want) -> std::optional<double> {
        for (const double t : times) {
            if (std::abs(t - want) <= frameMs + kSyncMs) {
                return t;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(flashes.size(), expect.flashes.size()) << "white pictures";
    std::optional<double> first;
    double last = 0;
    for (const auto& [second, flashAt] : expect.flashes) {
        const auto beep = std::find_if(expect.beeps.begin(), expect.beeps.end(),
                                       [&](const auto& b) { return b.first == second; });
        if (beep == expect.beeps.end()) {
            continue;
        }
        const auto flash = near(flashes, flashAt);
        const auto sound = near(beeps, beep->second);
        ASSERT_TRUE(flash) << "no white picture near " << flashAt << " ms, second " << second;
        ASSERT_TRUE(sound) << "no beep near " << beep->second << " ms, second " << second;
        const double error = (*flash - *sound) - (flashAt - beep->second);
        EXPECT_LE(std::abs(error), kSyncMs)
            << "second " << second << ": picture at " << *flash << " ms, sound at " << *sound << " ms";
        first = first.value_or(error);
        last = error;
    }
    ASSERT_TRUE(first) << "no second with both a picture and a sound";
    EXPECT_LE(std::abs(last - *first), kDriftMs) << "drift from the first second to the last";
}

class AviSyncTest : public kxtest::TempFolderTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(AviSyncTest, PicturesAndSoundWhereTheRecordingHasThem) {
    const SyncCase& c = GetParam();
    Recording rec = recording::MakePattern(c.opt);
    if (c.edit) {
        c.edit(rec);
    }
    const auto out = m_tmp / "out.avi";
    ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);
    const MkvExpectation expect = ExpectMkv(c.opt, rec);
    const double frameMs = 1000.0 / c.opt.frameRate;
    // How much longer the pictures last than the sound in the recording.
    const double longer = static_cast<double>(expect.video.back().pts) + frameMs - AudioEndMs(rec, expect);

    // What each reader shows and plays: FFmpeg from the AVI itself, GStreamer through a record of its
    // playback that FFmpeg measures.
    const auto played = m_tmp / "played.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(out, "avidemux", true, true, played), "");
    for (const auto& [reader, file] : {std::pair{"FFmpeg", out}, std::pair{"GStreamer", played}}) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(kxtest::DecodeCheck(file), "");
        ExpectInSync(FlashTimes(file), BeepTimes(file, 1), expect, frameMs);
        // Where the last picture and the last sound end: AVI's pictures have a decoding time only, and a
        // picture lasts one interval of the rate, whatever a reader says of the last one.
        const auto last = [&](int stream) {
            const auto packets = kxtest::ProbePackets(file, stream);
            return packets.empty() ? kxtest::PacketInfo{} : packets.back();
        };
        const kxtest::PacketInfo picture = last(0);
        const kxtest::PacketInfo sound = last(1);
        const double videoEnd = picture.ptsTime.value_or(picture.dtsTime.value_or(0)) * 1000.0 + frameMs;
        const double audioEnd = (sound.ptsTime.value_or(0) + sound.durationTime.value_or(0)) * 1000.0;
        EXPECT_NEAR(videoEnd - audioEnd, longer, frameMs) << "pictures against sound, how much longer";
    }
}

// Each case its own test, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(
    Recordings, AviSyncTest,
    testing::Values(
        SyncCase{"audio_leads_500ms", Flashing(10, [](auto& o) { o.audioLeadMs = 500; }), {}},
        SyncCase{"audio_lags_520ms", Flashing(10), AudioLate(520)},
        SyncCase{"rate_29_97_for_10_minutes",
                 Flashing(600,
                          [](auto& o) {
                              o.frameRate = 29.97;
                              o.width = 64;  // quick to make and to read
                              o.height = 48;
                          }),
                 {}},
        SyncCase{"header_rate_0_on_15fps",
                 Flashing(10,
                          [](auto& o) {
                              o.frameRate = 15;
                              o.headerFrameRate = 0.0f;
                          }),
                 {}},
        SyncCase{"header_rate_30_on_25fps", Flashing(10, [](auto& o) { o.headerFrameRate = 30.0f; }), {}},
        SyncCase{"ten_leading_non_key_frames", Flashing(10, [](auto& o) { o.audioLeadMs = 200; }),
                 [](Recording& rec) { recording::StartWithNonKeyFrames(rec, 10); }},
        SyncCase{"half_height_reencoded",
                 Flashing(6,
                          [](auto& o) {
                              o.width = 704;
                              o.height = 288;
                          }),
                 {}},
        SyncCase{"mpeg4_with_pcm_reencoded",
                 Flashing(10,
                          [](auto& o) {
                              o.videoCodec = VIDEO_CODEC_MPEG4;
                              o.audioCodec = AUDIO_CODEC_PCM;
                          }),
                 {}},
        SyncCase{"copy_at_12_5fps", Flashing(10, [](auto& o) { o.frameRate = 12.5; }), {}}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

}  // namespace
