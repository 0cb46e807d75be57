/*
 * Works out what a Matroska file converted from a pattern recording must hold, then converts a
 * recording and checks a file against that. MakeEdited builds the recording and ExpectMkv derives
 * each kept packet's time, key flag and MD5, plus the seconds' flash and beep times, from the
 * frames' places in the pattern. ConvertToMkv makes the file. The Expect helpers compare ffprobe's
 * packets and ffmpeg's measurements with that expectation. FlashTimes and BeepTimes parse ffmpeg's
 * log, and NearOrigins reruns them from shifted origins so that times far into the file stay exact
 * to the ms.
 */
#include "MkvExpectation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

#include "ALawEncoder.h"
#include "ConvertMkv.h"
#include "H264Frames.h"
#include "MediaProbe.h"
#include "RunCommand.h"
#include "TestMedia.h"
#include "WriterKind.h"
#include "recording/Edits.h"

namespace {

constexpr int kAudioRate = 8000;

// A-law frames pass through unchanged. Any other frame is read as pairs of bytes, low byte first,
// each pair encoded to one A-law byte; an odd last byte is dropped by the loop's i + 1 bound.
std::vector<std::uint8_t> ALawBytes(const recording::Frame& frame) {
    if (frame.codec == AUDIO_CODEC_ALAW) {
        return frame.data;
    }
    // 16-bit little-endian PCM, the only other audio code the tests record.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < frame.data.size(); i += 2) {
        bytes.push_back(EncodeALawSample(static_cast<std::int16_t>(frame.data[i] | frame.data[i + 1] << 8)));
    }
    return bytes;
}

// When the pattern made its picture i and its audio frame j, in ms from its start: the audio from 0, the
// pictures from the audio lead on, at the pattern's rate.
double PictureMs(const recording::PatternOptions& opt, std::size_t i) {
    // For example, at 25 pictures a second picture 3 lies 120 ms after the audio lead.
    return opt.audioLeadMs + static_cast<double>(i) * 1000.0 / opt.frameRate;
}
std::int64_t AudioMs(const recording::PatternOptions& opt, std::size_t j) {
    // Integer ms, multiplied before dividing: with 160-sample frames, frame 2 is 2 * 160 * 1000 /
    // 8000 = 40 ms.
    return static_cast<std::int64_t>(j) * opt.audioFrameSamples * 1000 / kAudioRate;
}

}  // namespace

// The gap goes in before `edit` runs, so the edit sees the jumped timestamps; a jump of 0 ms
// inserts nothing.
recording::Recording MakeEdited(const recording::PatternOptions& opt, ClockJump jump,
                                const std::function<void(recording::Recording&)>& edit) {
    recording::Recording rec = recording::MakePattern(opt);
    if (jump.ms != 0) {
        recording::InsertGap(rec, jump.ms, jump.atSeconds);
    }
    if (edit) {
        edit(rec);
    }
    return rec;
}

MkvExpectation ExpectMkv(const recording::PatternOptions& opt, const recording::Recording& rec,
                         ClockJump jump) {
    MkvExpectation expect;
    const double intervalMs = 1000.0 / opt.frameRate;
    // Rounded to whole ms: 30 pictures a second gives 33.
    expect.frameMs = std::llround(intervalMs);
    const std::size_t pictures =
        opt.video ? static_cast<std::size_t>(std::lround(opt.seconds * opt.frameRate)) : 0;
    // Enough frames to cover the samples of the seconds plus the lead, rounded up. For 3 s with no
    // lead and 160-sample frames that is 24000 / 160 = 150; with a 100 ms lead it is 24800 / 160 =
    // 155.
    const std::size_t audioFrames =
        opt.audio
            ? static_cast<std::size_t>((std::llround((opt.seconds + opt.audioLeadMs / 1000.0) * kAudioRate) +
                                        opt.audioFrameSamples - 1) /
                                       opt.audioFrameSamples)
            : 0;
    // Where the recording's time goes in the file before its start is known: a jump forward adds its gap.
    const auto place = [&](double ms) {
        // Only a forward jump shifts times. With 500 ms at 2 s, the picture at 2040 ms lands at
        // 2540; a backward jump leaves every time where the pattern put it.
        return static_cast<double>(ms) + (jump.ms > 0 && ms >= jump.atSeconds * 1000.0 ? jump.ms : 0);
    };

    std::size_t videoLeft =
        std::count_if(rec.frames.begin(), rec.frames.end(), [](auto& f) { return f.isVideo(); });
    std::size_t audioLeft = std::count_if(rec.frames.begin(), rec.frames.end(),
                                          [](auto& f) { return f.type == FRAME_TYPE_AUDIO; });
    // The recording keeps the pattern's last frames, so its first picture is the pattern's number
    // total minus kept: 70 of 75 left means it starts at picture 5.
    std::size_t videoIndex = pictures - videoLeft;
    std::size_t audioIndex = audioFrames - audioLeft;
    // Pictures before the first key frame are neither expected nor counted toward the start.
    bool keySeen = false;
    // The earliest kept frame of either stream becomes time 0; every pts below is measured from
    // it.
    double start = std::numeric_limits<double>::max();
    std::vector<double> videoTimes;
    std::vector<double> audioTimes;
    for (const recording::Frame& f : rec.frames) {
        if (f.type == FRAME_TYPE_AUDIO) {
            const std::vector<std::uint8_t> bytes = ALawBytes(f);
            audioTimes.push_back(place(static_cast<double>(AudioMs(opt, audioIndex++))));
            expect.audio.push_back({0, true, kxtest::Md5Text(bytes)});
            start = std::min(start, audioTimes.back());
        } else if (f.isVideo()) {
            const double time = place(PictureMs(opt, videoIndex++));
            keySeen = keySeen || f.type == FRAME_TYPE_KEY;
            if (keySeen) {
                videoTimes.push_back(time);
                expect.video.push_back(
                    {0, f.type == FRAME_TYPE_KEY, kxtest::Md5Text(kxtest::AnnexBToLengthPrefixed(f.data))});
                start = std::min(start, time);
            }
        }
    }
    // Each end is a frame's pts plus its length; the largest across both streams is the file's
    // end.
    for (std::size_t i = 0; i < expect.video.size(); ++i) {
        expect.video[i].pts = std::llround(videoTimes[i] - start);
        expect.endMs = std::max(expect.endMs, expect.video[i].pts + expect.frameMs);
    }
    for (std::size_t i = 0; i < expect.audio.size(); ++i) {
        expect.audio[i].pts = std::llround(audioTimes[i] - start);
        expect.endMs = std::max<std::int64_t>(
            expect.endMs, expect.audio[i].pts + opt.audioFrameSamples * 1000 / kAudioRate);
    }

    if (opt.flashAndBeep) {
        // Second s flashes on the picture that is on screen at s (the pattern's rule) and beeps at s.
        const double firstPicture = PictureMs(opt, pictures - videoTimes.size());
        const double videoEnd = PictureMs(opt, pictures - 1) + intervalMs;
        const double audioEnd = static_cast<double>(AudioMs(opt, audioFrames));
        // Every whole second until the later of the two streams ends.
        for (int s = 0; s * 1000.0 < std::max(videoEnd, audioEnd); ++s) {
            const double at = s * 1000.0;
            // Multiplied, not divided by the interval: a second that starts exactly on a picture (every 3rd
            // at 30 fps) is that picture's, and one that starts where the last picture ends is none's.
            const double picture = std::floor((at - opt.audioLeadMs) * opt.frameRate / 1000.0);
            // No flash for a second before the first kept picture, nor for one at or past the last
            // picture's index.
            if (!videoTimes.empty() && at >= firstPicture && picture < static_cast<double>(pictures)) {
                expect.flashes.emplace_back(s,
                                            place(PictureMs(opt, static_cast<std::size_t>(picture))) - start);
            }
            // Second 0 has no silence before it, so no beep onset can be measured there.
            if (!audioTimes.empty() && s > 0 && at < audioEnd) {
                expect.beeps.emplace_back(s, place(at) - start);
            }
        }
    }
    return expect;
}

// Paths are passed as wide strings to the converter.
int ConvertToMkv(const std::filesystem::path& source, const std::filesystem::path& output) {
    return RunToEnd(std::make_unique<CConvertMkv>(source.wstring().c_str(), output.wstring().c_str()));
}

// A packet without pts counts as -1, so it sorts first and fails any comparison with expected
// times.
std::vector<std::int64_t> SortedPts(const std::filesystem::path& file, int stream) {
    std::vector<std::int64_t> pts;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(file, stream)) {
        pts.push_back(p.pts.value_or(-1));
    }
    std::sort(pts.begin(), pts.end());
    return pts;
}

// A missing time becomes a huge negative ms, which sorts first and cannot match.
std::vector<std::int64_t> SortedVideoMs(const std::filesystem::path& file) {
    std::vector<std::int64_t> ms;
    for (const kxtest::PacketInfo& p : kxtest::ProbePackets(file, 0)) {
        ms.push_back(std::llround(p.ptsTime.value_or(-1e9) * 1000.0));
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

std::vector<std::int64_t> PtsOf(const std::vector<ExpectedPacket>& packets) {
    std::vector<std::int64_t> pts;
    for (const ExpectedPacket& p : packets) {
        pts.push_back(p.pts);
    }
    return pts;
}

namespace {

// A filter that moves every frame's time back by originS, put before the measuring one.
std::string FromOrigin(const char* filter, std::int64_t originS) {
    // Shifts by originS seconds, since PTS counts in time-base units. The shift is left out at 0,
    // so the measuring filter stands alone.
    return originS == 0 ? std::string() : std::string(filter) + "=PTS-" + std::to_string(originS) + "/TB,";
}

// The times (ms) that `measure` finds from each origin near the expected ones, each taken from the origin
// nearest to it: ffmpeg's six digits hold the ms within 1000 s of an origin.
std::vector<double> NearOrigins(const std::vector<std::pair<int, double>>& expected,
                                const std::function<std::vector<double>(std::int64_t originS)>& measure) {
    // Origins fall on multiples of 900 s, under the 1000 s that six digits keep to the ms. An
    // expected 1850000 ms gives 1850 / 900 → origin 1800.
    constexpr std::int64_t kReachS = 900;
    std::vector<std::int64_t> origins;
    for (const auto& [second, ms] : expected) {
        const std::int64_t origin = static_cast<std::int64_t>(std::floor(ms / 1000.0 / kReachS)) * kReachS;
        if (std::find(origins.begin(), origins.end(), origin) == origins.end()) {
            origins.push_back(origin);
        }
    }
    std::vector<double> times;
    for (const std::int64_t origin : origins) {
        for (const double t : measure(origin)) {
            const auto distance = [t](std::int64_t o) {
                return std::abs(t - static_cast<double>(o) * 1000.0);
            };
            // A time is kept only from the run whose origin is nearest to it, so a picture seen by
            // several runs counts once.
            if (std::none_of(origins.begin(), origins.end(),
                             [&](std::int64_t o) { return distance(o) < distance(origin); })) {
                times.push_back(t);
            }
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

std::vector<double> FlashTimes(const std::filesystem::path& file, std::int64_t originS) {
    const kxtest::CommandResult run =
        kxtest::RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-dts_error_threshold",
                            kxtest::kFfmpegLongestStep, "-i", "file:" + file.string(), "-map", "0:v", "-vf",
                            FromOrigin("setpts", originS) + "showinfo", "-f", "null", "-"});
    // Captures pts_time and the first plane's mean, the luma.
    static const std::regex line(R"(pts_time:(-?[0-9.]+(?:e[-+]?[0-9]+)?).*mean:\[([0-9]+) )");
    std::vector<double> times;
    bool white = false;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), line), end; it != end; ++it) {
        // A run of white pictures (mean above 200) yields one time, that of its first picture.
        const bool now = std::stoi((*it)[2]) > 200;
        if (now && !white) {
            times.push_back((std::stod((*it)[1]) + static_cast<double>(originS)) * 1000.0);
        }
        white = now;
    }
    return times;
}

std::vector<double> BeepTimes(const std::filesystem::path& file, int audioStream, std::int64_t originS) {
    // The silence between two beeps lasts 900 ms; the pattern's silence decodes to a few units of 32768.
    const kxtest::CommandResult run = kxtest::RunCommand(
        {"ffmpeg", "-hide_banner", "-nostats", "-dts_error_threshold", kxtest::kFfmpegLongestStep, "-i",
         "file:" + file.string(), "-map", "0:" + std::to_string(audioStream), "-af",
         FromOrigin("asetpts", originS) + "silencedetect=noise=-40dB:d=0.5", "-f", "null", "-"});
    // A silence that lasts to the end of the audio is reported as ending there.
    const auto packets = kxtest::ProbePackets(file, audioStream);
    // With no packets the end is 0, and every measured onset is then dropped.
    const double end =
        packets.empty()
            ? 0.0
            : (packets.back().ptsTime.value_or(0) + packets.back().durationTime.value_or(0)) * 1000.0;
    static const std::regex line(R"(silence_end: (-?[0-9.]+(?:e[-+]?[0-9]+)?))");
    std::vector<double> times;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), line), last; it != last; ++it) {
        const double time = (std::stod((*it)[1]) + static_cast<double>(originS)) * 1000.0;
        // Drops a silence_end within 1 ms of the audio's end, which marks trailing silence rather
        // than a beep.
        if (time < end - 1.0) {
            times.push_back(time);
        }
    }
    return times;
}

void ExpectFlashesAndBeeps(const std::filesystem::path& file, int audioStream, const MkvExpectation& expect) {
    // Timestamps are whole ms; the tools print them rounded.
    constexpr double kPrinted = 1.0;
    const std::vector<double> flashes =
        NearOrigins(expect.flashes, [&](std::int64_t origin) { return FlashTimes(file, origin); });
    const std::vector<double> beeps =
        NearOrigins(expect.beeps, [&](std::int64_t origin) { return BeepTimes(file, audioStream, origin); });
    // Without these checks, an expectation with nothing in it would pass with nothing measured.
    ASSERT_FALSE(expect.flashes.empty());
    ASSERT_FALSE(expect.beeps.empty());
    ASSERT_EQ(flashes.size(), expect.flashes.size());
    ASSERT_EQ(beeps.size(), expect.beeps.size());
    // Both lists are in time order, so the i-th measured is matched with the i-th expected.
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        EXPECT_NEAR(flashes[i], expect.flashes[i].second, kPrinted)
            << "flash of second " << expect.flashes[i].first;
    }
    for (std::size_t i = 0; i < beeps.size(); ++i) {
        EXPECT_NEAR(beeps[i], expect.beeps[i].second, kPrinted) << "beep of second " << expect.beeps[i].first;
    }
    // Flash and beep of the same recorded second must lie within one picture interval of each
    // other.
    for (std::size_t f = 0; f < flashes.size(); ++f) {
        for (std::size_t b = 0; b < beeps.size(); ++b) {
            if (expect.flashes[f].first == expect.beeps[b].first) {
                EXPECT_LE(std::abs(beeps[b] - flashes[f]), static_cast<double>(expect.frameMs))
                    << "second " << expect.flashes[f].first;
            }
        }
    }
}

void ExpectAlawStream(const kxtest::StreamInfo& s) {
    EXPECT_EQ(s.codecName, "pcm_alaw");
    EXPECT_EQ(s.sampleRate, 8000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.bitRate, 48000);
}

// Compared packet by packet in file order, not sorted.
void ExpectVideoPackets(const std::filesystem::path& file, const MkvExpectation& expect) {
    const auto video = kxtest::ProbePackets(file, 0);
    ASSERT_EQ(video.size(), expect.video.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].hash, expect.video[i].hash);
        EXPECT_EQ(video[i].key, expect.video[i].key);
        EXPECT_EQ(std::llround(video[i].ptsTime.value_or(-1e9) * 1000.0), expect.video[i].pts);
    }
}

void ExpectAudio(const std::filesystem::path& file, int stream, const MkvExpectation& expect) {
    const auto audio = kxtest::ProbePackets(file, stream);
    ASSERT_EQ(audio.size(), expect.audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(audio[i].hash, expect.audio[i].hash);
        // Raw pts, not pts_time: these equal the expected ms only where the stream counts in ms.
        EXPECT_EQ(audio[i].pts, expect.audio[i].pts);
    }
}

void ExpectDuration(const std::filesystem::path& file, const MkvExpectation& expect) {
    const auto format = kxtest::ProbeFormat(file);
    ASSERT_TRUE(format && format->duration);
    // Tolerance of one picture interval.
    EXPECT_NEAR(*format->duration * 1000.0, static_cast<double>(expect.endMs),
                static_cast<double>(expect.frameMs));
}

// The measured pictures must be the first N expected ones, N being how many the file holds, with
// none missing between them.
void ExpectStartOfPictures(const std::filesystem::path& file, const MkvExpectation& expect) {
    const auto video = kxtest::ProbePackets(file, 0);
    ASSERT_FALSE(video.empty());
    EXPECT_LT(video.size(), expect.video.size());
    EXPECT_EQ(kxtest::CountDecodedFrames(file, 0), static_cast<std::int64_t>(video.size()));
    std::vector<std::int64_t> wanted = PtsOf(expect.video);
    wanted.resize(video.size());
    EXPECT_EQ(SortedVideoMs(file), wanted);
}

void ExpectEveryPictureOnce(const std::filesystem::path& file, const MkvExpectation& expect, bool copied) {
    const auto video = kxtest::ProbePackets(file, 0);
    ASSERT_EQ(video.size(), expect.video.size());
    // Hashes are checked only for a copy; a re-encode changes the bytes but not the count or
    // times.
    for (std::size_t i = 0; copied && i < video.size(); ++i) {
        EXPECT_EQ(video[i].hash, expect.video[i].hash) << i;
    }
    EXPECT_EQ(SortedVideoMs(file), PtsOf(expect.video));
}
