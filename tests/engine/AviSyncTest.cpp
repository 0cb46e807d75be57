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
#include <set>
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

// A span of the recording (s) whose pictures or sound the recorder lost.
struct LostSpan {
    bool pictures = false;
    double from = 0;
    double to = 0;
};

struct SyncCase {
    SyncCase(std::string n, PatternOptions o, std::function<void(Recording&)> e, bool clock = false,
             std::vector<LostSpan> l = {})
        : name(std::move(n)), opt(std::move(o)), edit(std::move(e)), clockOnly(clock), lost(std::move(l)) {}

    std::string name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;
    // The edit only moves the recorder's clock or loses frames, which keep their times: what the pattern
    // recorded before it is where each second's picture and sound belong.
    bool clockOnly = false;
    std::vector<LostSpan> lost;
    // The recorder's picture rate as a fraction, which the AVI must state as its own; none: not checked.
    std::optional<std::pair<int, int>> rate;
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

// The seconds whose picture or sound was lost have nothing to be in sync with.
void LeaveOutLost(MkvExpectation& expect, const std::vector<LostSpan>& lost) {
    for (const LostSpan& span : lost) {
        auto& times = span.pictures ? expect.flashes : expect.beeps;
        std::erase_if(
            times, [&](const auto& t) { return t.second >= span.from * 1000 && t.second < span.to * 1000; });
    }
}

// The pictures of `whole` that `made` lacks, each as a span of its time on the file's timeline: a second
// whose flash was not stored has nothing to be in sync with.
std::vector<LostSpan> LostPictures(const Recording& whole, const Recording& made) {
    std::set<std::int32_t> stored;
    for (const recording::Frame& f : made.frames) {
        if (f.isVideo()) {
            stored.insert(f.timestamp);
        }
    }
    std::vector<LostSpan> lost;
    const double first = whole.frames.front().timestamp;
    for (const recording::Frame& f : whole.frames) {
        if (f.isVideo() && !stored.contains(f.timestamp)) {
            // The pattern's times are rounded to the ms.
            const double ms = f.timestamp - first;
            lost.push_back({true, (ms - 0.6) / 1000, (ms + 0.6) / 1000});
        }
    }
    return lost;
}

TEST_P(AviSyncTest, PicturesAndSoundWhereTheRecordingHasThem) {
    const SyncCase& c = GetParam();
    const Recording made = recording::MakePattern(c.opt);
    Recording rec = made;
    if (c.edit) {
        c.edit(rec);
    }
    // Pictures the recorder did not store keep the times of the whole pattern's.
    PatternOptions whole = c.opt;
    whole.lostPictures.reset();
    const Recording recorded = c.opt.lostPictures ? recording::MakePattern(whole) : made;
    const auto out = m_tmp / "out.avi";
    ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);
    MkvExpectation expect = ExpectMkv(whole, c.clockOnly ? recorded : rec);
    std::vector<LostSpan> lost = c.lost;
    if (c.opt.lostPictures) {
        const std::vector<LostSpan> pictures = LostPictures(recorded, made);
        lost.insert(lost.end(), pictures.begin(), pictures.end());
    }
    LeaveOutLost(expect, lost);
    const double frameMs = 1000.0 / c.opt.frameRate;
    if (c.rate) {
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_FALSE(streams.empty());
        // A picture lasts dwScale / dwRate seconds: the time base that FFmpeg takes from them.
        const kxtest::Rational timeBase = streams[0].timeBase;
        EXPECT_EQ(std::int64_t{timeBase.num} * c.rate->first, std::int64_t{timeBase.den} * c.rate->second)
            << "stated " << timeBase.den << "/" << timeBase.num << " pictures a second";
    }
    if (c.clockOnly) {
        // The recording's length: no span of it left out, none added.
        const auto format = kxtest::ProbeFormat(out);
        ASSERT_TRUE(format && format->duration);
        EXPECT_NEAR(*format->duration * 1000.0, static_cast<double>(expect.endMs), frameMs) << "length (ms)";
    }
    // How much longer the pictures last than the sound in the recording: from its last picture stored.
    const auto stored =
        std::find_if(expect.video.rbegin(), expect.video.rend(), [&](const ExpectedPacket& p) {
            return std::none_of(lost.begin(), lost.end(), [&](const LostSpan& span) {
                return span.pictures && p.pts >= span.from * 1000 && p.pts < span.to * 1000;
            });
        });
    ASSERT_NE(stored, expect.video.rend());
    const double longer =
        static_cast<double>(stored->pts) + frameMs - AudioEndMs(c.clockOnly ? recorded : rec, expect);

    // What each reader shows and plays: FFmpeg from the AVI itself, GStreamer through a record of its
    // playback that FFmpeg measures.
    const auto played = m_tmp / "played.mkv";
    ASSERT_EQ(kxtest::RecordGstreamerPlayback(out, "avidemux", true, true, played), "");
    for (const auto& [reader, file] : {std::pair{"FFmpeg", out}, std::pair{"GStreamer", played}}) {
        SCOPED_TRACE(reader);
        if (lost.empty()) {
            EXPECT_EQ(kxtest::DecodeCheck(file), "");
        }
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

// Recorder clocks as they are: jitter, pictures stamped in pairs, an irregular first step, the clock set
// forward or back. The AVI's rate and placement must not follow a single step, and a jump of both streams
// is closed. Each case copied and re-encoded.
std::vector<SyncCase> BothVideoModes(const std::vector<SyncCase>& cases) {
    std::vector<SyncCase> both;
    for (const SyncCase& c : cases) {
        both.push_back(c);
        SyncCase encoded = c;
        encoded.opt.videoCodec = VIDEO_CODEC_MPEG4;
        encoded.name = c.name;
        both.push_back(encoded);
    }
    return both;
}

std::function<void(Recording&)> Offsets(std::function<int(std::size_t)> offset) {
    return [offset](Recording& rec) { recording::OffsetPictures(rec, offset); };
}

std::function<void(Recording&)> Jitter(int maxMs, std::uint32_t seed) {
    return [=](Recording& rec) { recording::JitterPictures(rec, maxMs, seed); };
}

std::function<void(Recording&)> Lose(std::vector<std::pair<recording::LostFrames, LostSpan>> spans) {
    return [spans](Recording& rec) {
        for (const auto& [kind, span] : spans) {
            recording::LoseFrames(rec, kind, span.from, span.to);
        }
    };
}

const std::vector<SyncCase> kClockCases = {
    {"jitter_12ms", Flashing(20), Jitter(12, 1), true},
    {"jitter_20ms", Flashing(20), Jitter(20, 2), true},
    {"pairs_65_15ms", Flashing(20), Offsets([](std::size_t n) { return n % 2 == 1 ? 25 : 0; }), true},
    {"pairs_5ms_apart", Flashing(20), Offsets([](std::size_t n) { return n % 2 == 1 ? 35 : 0; }), true},
    {"first_step_1ms", Flashing(10), Offsets([](std::size_t n) { return n == 0 ? 39 : 0; }), true},
    {"hour_forward_after_first_picture", Flashing(10),
     [](Recording& rec) { recording::InsertGap(rec, 3'600'000, 0.001); }, true},
    {"back_3s_after_first_picture", Flashing(10),
     [](Recording& rec) { recording::InsertGap(rec, -3000, 0.001); }, true},
    // The second jump comes 12 h and 5 s after the first picture, by the clock that has jumped once.
    {"twelve_hours_forward_twice", Flashing(10),
     [](Recording& rec) {
         recording::InsertGap(rec, 43'200'000, 0.001);
         recording::InsertGap(rec, 43'200'000, 43'205.0);
     },
     true},
    {"rate_29_97_jitter_12ms", Flashing(20, [](auto& o) { o.frameRate = 29.97; }), Jitter(12, 3), true},
    {"rate_12_5_jitter_20ms", Flashing(20, [](auto& o) { o.frameRate = 12.5; }), Jitter(20, 4), true},
};

// Frames the recorder lost in one stream while the other went on: each hole is written as empty pictures or
// silence. Non-key pictures go from a group of 2 s (the flash at the odd second with them); a whole group of
// 1.4 s with its key frame; 1.4 s of sound.
using recording::LostFrames;
const std::vector<SyncCase> kLostCases = {
    {"audio_lost_twice",
     Flashing(20),
     Lose({{LostFrames::Audio, {false, 5.2, 6.6}}, {LostFrames::Audio, {false, 12.3, 13.7}}}),
     true,
     {{false, 5.2, 6.6}, {false, 12.3, 13.7}}},
    {"non_key_pictures_lost_twice",
     Flashing(20, [](auto& o) { o.gop = 50; }),
     Lose({{LostFrames::NonKeyPictures, {true, 6.2, 7.6}}, {LostFrames::NonKeyPictures, {true, 14.2, 15.6}}}),
     true,
     {{true, 6.2, 7.6}, {true, 14.2, 15.6}}},
    {"group_of_pictures_lost_twice",
     Flashing(20, [](auto& o) { o.gop = 35; }),
     Lose({{LostFrames::Pictures, {true, 4.2, 5.6}}, {LostFrames::Pictures, {true, 12.6, 14.0}}}),
     true,
     {{true, 4.2, 5.6}, {true, 12.6, 14.0}}},
};

// A recorder under load drops pictures, one at a time or a few together, while its clock and its sound go
// on: each lost picture is a hole of one picture's time, and the AVI states the recorder's rate, not the mean
// rate of the pictures left. Rates x losses, every rate with and without jitter of 15 ms, copied and
// re-encoded, each 90 s long (in a minute or less, jitter of half a picture and lost pictures cannot be told
// from another rate); and half an hour at 2% lost with jitter. Small pictures, quick to make and to read.
std::vector<SyncCase> PictureLossCases() {
    struct Rate {
        const char* name;
        double fps;
        std::pair<int, int> fraction;
    };
    const Rate rates[] = {{"25fps", 25, {25, 1}}, {"29_97fps", 29.97, {30000, 1001}}, {"5fps", 5, {5, 1}}};
    struct Loss {
        const char* name;
        double percent;
        int shortest;
        int longest;
    };
    const Loss losses[] = {{"5pc_single", 5, 1, 1},   {"5pc_runs_of_2_3", 5, 2, 3},
                           {"15pc_single", 15, 1, 1}, {"15pc_runs_of_2_3", 15, 2, 3},
                           {"20pc_single", 20, 1, 1}, {"20pc_runs_of_2_3", 20, 2, 3}};
    const auto lossy = [](std::string name, PatternOptions opt, Loss loss, bool jitter, std::uint32_t seed) {
        opt.lostPictures = recording::PictureLoss{loss.percent, loss.shortest, loss.longest, seed};
        SyncCase c(std::move(name), std::move(opt),
                   jitter ? Jitter(15, seed) : std::function<void(Recording&)>{}, true);
        return c;
    };
    std::vector<SyncCase> cases;
    std::uint32_t seed = 10;
    for (std::size_t r = 0; r < std::size(rates); ++r) {
        for (std::size_t l = 0; l < std::size(losses); ++l) {
            // Each rate meets jitter and none, copied and re-encoded, in every pairing; single losses and
            // runs each meet jitter and none.
            const std::size_t percent = l / 2;
            const std::size_t runs = l % 2;
            const bool jitter = (percent + runs + r) % 2 == 1;
            const bool reencoded = (percent + r) % 2 == 1;
            PatternOptions opt = Flashing(90, [&](auto& o) {
                o.width = 64;
                o.height = 48;
                o.frameRate = rates[r].fps;
                o.videoCodec = reencoded ? VIDEO_CODEC_MPEG4 : o.videoCodec;
            });
            SyncCase c =
                lossy(std::string(rates[r].name) + "_" + losses[l].name + (jitter ? "_jitter_15ms" : ""), opt,
                      losses[l], jitter, ++seed);
            c.rate = rates[r].fraction;
            cases.push_back(std::move(c));
        }
    }
    SyncCase halfHour = lossy("30_minutes_25fps_2pc_single_jitter_15ms",
                              Flashing(1800,
                                       [](auto& o) {
                                           o.width = 64;
                                           o.height = 48;
                                       }),
                              Loss{"", 2, 1, 1}, true, 99);
    halfHour.rate = {25, 1};
    cases.push_back(std::move(halfHour));
    return cases;
}

std::string CaseName(const testing::TestParamInfo<SyncCase>& info) {
    return std::string(info.param.name) +
           (info.param.opt.videoCodec == VIDEO_CODEC_MPEG4 ? "_reencoded" : "_copied");
}

INSTANTIATE_TEST_SUITE_P(RecorderClocks, AviSyncTest, testing::ValuesIn(BothVideoModes(kClockCases)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(LostFrames, AviSyncTest, testing::ValuesIn(BothVideoModes(kLostCases)), CaseName);
INSTANTIATE_TEST_SUITE_P(LostPictures, AviSyncTest, testing::ValuesIn(PictureLossCases()), CaseName);

}  // namespace
