// MakePattern: the frames, timestamps and codecs asked for, streams that FFmpeg decodes on its own, and
// the same bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "MediaProbe.h"
#include "TempFolder.h"
#include "ToolTestSupport.h"
#include "recording/Recording.h"

namespace {

using recording::Frame;
using recording::PatternOptions;
using recording::Recording;

PatternOptions Small() {
    PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = 1.0;
    opt.gop = 10;
    return opt;
}

struct ShapeCase {
    const char* name;
    PatternOptions opt;
};

std::vector<ShapeCase> ShapeCases() {
    std::vector<ShapeCase> cases;
    cases.push_back({"h264 alaw", Small()});
    PatternOptions o = Small();
    o.videoCodec = 1;
    o.audioCodec = 1;
    cases.push_back({"mpeg4 pcm", o});
    o = Small();
    o.videoCodec = 7;
    o.audioCodec = 2;
    o.frameRate = 30;
    o.gop = 7;
    o.audioFrameSamples = 160;
    cases.push_back({"code 7, mu-law, 30 fps, short audio records", o});
    o = Small();
    o.frameRate = 12.5;
    o.firstTimestamp = 5000;
    o.audioLeadMs = 300;
    o.headerFrameRate = 0.0f;
    o.byteFlag = 3;
    o.wordFlag = -7;
    cases.push_back({"12.5 fps, clock at 5 s, audio lead, header rate 0, flags", o});
    o = Small();
    o.audio = false;
    cases.push_back({"no audio", o});
    o = Small();
    o.video = false;
    cases.push_back({"no video", o});
    return cases;
}

TEST(Pattern, FramesTimestampsAndCodecsAsAsked) {
    for (const ShapeCase& c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        const PatternOptions& opt = c.opt;
        const Recording rec = MakePattern(opt);
        EXPECT_EQ(opt.headerFrameRate.value_or(static_cast<float>(opt.frameRate)), rec.frameRate);

        const auto video = VideoFrames(rec);
        const size_t pictures = opt.video ? static_cast<size_t>(std::lround(opt.seconds * opt.frameRate)) : 0;
        ASSERT_EQ(pictures, video.size());
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const Frame& f = *video[i];
            EXPECT_EQ(i % opt.gop == 0 ? 2 : 3, f.type);
            EXPECT_EQ(opt.videoCodec, f.codec);
            EXPECT_EQ(opt.width, f.width);
            EXPECT_EQ(opt.height, f.height);
            EXPECT_EQ(opt.firstTimestamp + opt.audioLeadMs + std::llround(i * 1000.0 / opt.frameRate),
                      f.timestamp);
            EXPECT_EQ(opt.byteFlag, f.byteFlag);
            EXPECT_EQ(opt.wordFlag, f.wordFlag);
            EXPECT_FALSE(f.data.empty());
        }

        const auto audio = AudioFrames(rec);
        const double audioSeconds = opt.audio ? opt.seconds + opt.audioLeadMs / 1000.0 : 0;
        ASSERT_EQ(static_cast<size_t>(std::ceil(audioSeconds * 8000 / opt.audioFrameSamples)), audio.size());
        const size_t bytesPerSample = opt.audioCodec == 1 ? 2 : 1;
        for (size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE("audio record " + std::to_string(i));
            EXPECT_EQ(opt.audioCodec, audio[i]->codec);
            EXPECT_EQ(0, audio[i]->width);
            EXPECT_EQ(0, audio[i]->height);
            EXPECT_EQ(opt.firstTimestamp + static_cast<int64_t>(i) * opt.audioFrameSamples * 1000 / 8000,
                      audio[i]->timestamp);
            EXPECT_EQ(opt.audioFrameSamples * bytesPerSample, audio[i]->data.size());
        }

        // Interleaved by time; a picture goes before audio of the same time.
        for (size_t i = 1; i < rec.frames.size(); ++i) {
            const Frame& a = rec.frames[i - 1];
            const Frame& b = rec.frames[i];
            EXPECT_TRUE(a.timestamp < b.timestamp ||
                        (a.timestamp == b.timestamp && !(a.type == 1 && b.isVideo())))
                << "records " << i - 1 << " and " << i;
        }
        if (opt.video && opt.audioLeadMs == 0) {
            EXPECT_EQ(2, rec.frames.front().type);
        }
    }
}

TEST(Pattern, H264FramesDecodeAndKeyFramesCarryParameterSets) {
    kxtest::TempFolder dir;
    PatternOptions opt = Small();
    opt.width = 704;
    opt.height = 288;  // a half-height picture is encoded at that size
    const Recording rec = MakePattern(opt);
    const auto video = VideoFrames(rec);
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const std::vector<int> types = NalTypes(video[i]->data);
        const size_t slices =
            std::count_if(types.begin(), types.end(), [](int t) { return t == 1 || t == 5; });
        EXPECT_EQ(1u, slices) << "one access unit, one slice";
        if (video[i]->type == 2) {
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(7, types[0]);
            EXPECT_EQ(8, types[1]);
            EXPECT_EQ(5, types.back());
        } else {
            EXPECT_EQ(std::vector<int>{1}, types);
        }
    }
    WriteVideoStream(dir / "video.h264", rec);
    EXPECT_EQ(static_cast<std::int64_t>(video.size()),
              kxtest::CountDecodedFrames(dir / "video.h264", 0, "h264"));
    const std::string size =
        RunOk({"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "stream=width,height,has_b_frames",
               "-of", "csv=p=0", (dir / "video.h264").string()});
    EXPECT_EQ("704,288,0\n", size);

    // Decoding may start at any key frame: each group of pictures decodes alone.
    Recording tail;
    const auto secondKey =
        std::find_if(rec.frames.begin() + 1, rec.frames.end(), [](const Frame& f) { return f.type == 2; });
    tail.frames.assign(secondKey, rec.frames.end());
    WriteVideoStream(dir / "tail.h264", tail);
    EXPECT_EQ(static_cast<std::int64_t>(VideoFrames(tail).size()),
              kxtest::CountDecodedFrames(dir / "tail.h264", 0, "h264"));
}

TEST(Pattern, Mpeg4FramesDecodeWithHeadersInKeyFrames) {
    kxtest::TempFolder dir;
    PatternOptions opt = Small();
    opt.videoCodec = 1;
    const Recording rec = MakePattern(opt);
    const auto video = VideoFrames(rec);
    for (const Frame* f : video) {
        // A key frame starts with the visual object sequence header (00 00 01 B0), others with a VOP (B6).
        ASSERT_GE(f->data.size(), 4u);
        EXPECT_EQ(f->type == 2 ? 0xB0 : 0xB6, f->data[3]) << "at " << f->timestamp << " ms";
    }
    WriteVideoStream(dir / "video.m4v", rec);
    EXPECT_EQ(static_cast<std::int64_t>(video.size()),
              kxtest::CountDecodedFrames(dir / "video.m4v", 0, "m4v"));
}

TEST(Pattern, SameOptionsSameBytes) {
    PatternOptions opt = Small();
    opt.flashAndBeep = true;
    const Recording a = MakePattern(opt);
    const Recording b = MakePattern(opt);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        EXPECT_EQ(a.frames[i].data, b.frames[i].data) << "record " << i;
    }
}

TEST(Pattern, FlashAndBeepMarkTheSameWholeSeconds) {
    kxtest::TempFolder dir;
    PatternOptions opt = Small();
    opt.seconds = 3.0;
    opt.frameRate = 10;
    opt.gop = 10;
    opt.audioCodec = 1;
    opt.audioLeadMs = 500;
    opt.flashAndBeep = true;
    const Recording rec = MakePattern(opt);

    // Pictures that ffmpeg decodes almost white.
    WriteVideoStream(dir / "video.h264", rec);
    const std::vector<double> luma =
        Numbers(RunOk({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                       "movie=" + (dir / "video.h264").string() + ":f=h264,signalstats", "-show_entries",
                       "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"}));
    const auto video = VideoFrames(rec);
    ASSERT_EQ(video.size(), luma.size());
    std::vector<int32_t> flashes;
    for (size_t i = 0; i < luma.size(); ++i) {
        if (luma[i] > 200) {
            flashes.push_back(video[i]->timestamp);
        }
    }
    // Video runs from 0.5 s to 3.5 s of the clock: seconds 1, 2 and 3.
    EXPECT_EQ((std::vector<int32_t>{1000, 2000, 3000}), flashes);

    // Sound only in the first 100 ms of each second.
    std::vector<int32_t> beepStarts;
    bool sounding = false;
    for (const Frame* f : AudioFrames(rec)) {
        bool loud = false;
        for (size_t s = 0; s + 1 < f->data.size(); s += 2) {
            loud = loud || std::abs(static_cast<int16_t>(f->data[s] | f->data[s + 1] << 8)) > 1000;
        }
        if (loud && !sounding) {
            beepStarts.push_back(f->timestamp);
        }
        sounding = loud;
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1000, 2000, 3000}), beepStarts);
}

// A camera that slows from 10 to 4 pictures a second for a while: each picture follows the one before by
// the interval of the rate where it starts, and each flash is on the picture that covers the start of its
// second, at whichever rate.
TEST(Pattern, RateStretchesAndTheirFlashes) {
    kxtest::TempFolder dir;
    PatternOptions opt = Small();
    opt.seconds = 3.0;
    opt.frameRate = 10;
    opt.gop = 10;
    opt.audioLeadMs = 500;
    opt.flashAndBeep = true;
    opt.rateStretches = {{0.3, 1.8, 4}};
    const Recording rec = MakePattern(opt);

    std::vector<int32_t> stamps;
    for (const Frame* f : VideoFrames(rec)) {
        stamps.push_back(f->timestamp);
    }
    // 0.3 s at 10, 1.5 s at 4 (300 to 1800 ms after the first picture), 1.2 s at 10; from 500 ms on.
    std::vector<int32_t> expected = {500, 600, 700};
    for (int32_t t = 800; t < 2300; t += 250) {
        expected.push_back(t);
    }
    for (int32_t t = 2300; t < 3500; t += 100) {
        expected.push_back(t);
    }
    EXPECT_EQ(expected, stamps);

    WriteVideoStream(dir / "video.h264", rec);
    const std::vector<double> luma =
        Numbers(RunOk({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                       "movie=" + (dir / "video.h264").string() + ":f=h264,signalstats", "-show_entries",
                       "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"}));
    ASSERT_EQ(stamps.size(), luma.size());
    std::vector<int32_t> flashes;
    for (size_t i = 0; i < luma.size(); ++i) {
        if (luma[i] > 200) {
            flashes.push_back(stamps[i]);
        }
    }
    // Second 1 starts in the picture of 800-1050 ms, second 2 in that of 1800-2050, second 3 on a picture.
    EXPECT_EQ((std::vector<int32_t>{800, 1800, 3000}), flashes);

    opt.rateStretches = {{1.0, 0.5, 4}};
    EXPECT_THROW(MakePattern(opt), std::invalid_argument);
}

// Each run of lost pictures: its first picture number and its length.
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<size_t>& lost) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (const size_t n : lost) {
        if (!runs.empty() && runs.back().first + runs.back().second == n) {
            ++runs.back().second;
        } else {
            runs.emplace_back(n, 1);
        }
    }
    return runs;
}

// The share asked for, in runs of the lengths asked for, never where a key frame goes, the same pictures
// for the same seed; the pictures stored keep their times, and the stream decodes whole.
TEST(Pattern, LostPicturesInRunsAndTheRestDecodes) {
    kxtest::TempFolder dir;
    PatternOptions opt = Small();
    opt.seconds = 20.0;
    opt.gop = 25;
    const Recording whole = MakePattern(opt);
    const auto full = VideoFrames(whole);
    struct Row {
        double percent;
        int shortest;
        int longest;
        uint32_t seed;
    };
    for (const Row row :
         {Row{5, 1, 1, 1}, Row{20, 1, 1, 2}, Row{15, 2, 3, 3}, Row{20, 2, 3, 4}, Row{2, 3, 3, 5}}) {
        SCOPED_TRACE(std::to_string(row.percent) + "% in runs of " + std::to_string(row.shortest) + "-" +
                     std::to_string(row.longest) + ", seed " + std::to_string(row.seed));
        opt.lostPictures = recording::PictureLoss{row.percent, row.shortest, row.longest, row.seed};
        const Recording rec = MakePattern(opt);
        const auto video = VideoFrames(rec);
        std::vector<size_t> lost;
        size_t kept = 0;
        for (size_t n = 0; n < full.size(); ++n) {
            if (kept < video.size() && video[kept]->timestamp == full[n]->timestamp) {
                EXPECT_EQ(full[n]->type, video[kept]->type) << "picture " << n;
                ++kept;
            } else {
                lost.push_back(n);
                EXPECT_NE(0u, n % 25) << "picture " << n << " is where a key frame goes";
            }
        }
        ASSERT_EQ(video.size(), kept) << "every picture stored at a time of the whole pattern's";
        const auto wanted =
            static_cast<size_t>(std::llround(row.percent * static_cast<double>(full.size()) / 100));
        EXPECT_GE(lost.size(), wanted);
        EXPECT_LT(lost.size(), wanted + static_cast<size_t>(row.shortest));
        const auto runs = Runs(lost);
        for (const auto& [first, length] : runs) {
            EXPECT_GE(length, static_cast<size_t>(row.shortest)) << "run from picture " << first;
            EXPECT_LE(length, static_cast<size_t>(row.longest)) << "run from picture " << first;
        }
        // Spread over the recording, not gathered at one end (for 20 runs or more, all in the last 3/4 or
        // the first by chance has odds below 1 in 300).
        if (runs.size() >= 20) {
            EXPECT_LT(lost.front(), full.size() / 4);
            EXPECT_GT(lost.back(), full.size() * 3 / 4);
        }
        EXPECT_EQ(500u, AudioFrames(rec).size()) << "the sound goes on";

        WriteVideoStream(dir / "video.h264", rec);
        EXPECT_EQ("", kxtest::DecodeCheck(dir / "video.h264"));
        EXPECT_EQ(static_cast<std::int64_t>(video.size()),
                  kxtest::CountDecodedFrames(dir / "video.h264", 0, "h264"));

        const Recording same = MakePattern(opt);
        const auto again = VideoFrames(same);
        ASSERT_EQ(video.size(), again.size());
        EXPECT_TRUE(std::equal(video.begin(), video.end(), again.begin(), [](const Frame* a, const Frame* b) {
            return a->timestamp == b->timestamp;
        })) << "the same seed loses the same pictures";
    }

    for (const Row row :
         {Row{100, 1, 1, 1}, Row{-1, 1, 1, 1}, Row{5, 0, 1, 1}, Row{5, 3, 2, 1}, Row{80, 2, 3, 1}}) {
        opt.lostPictures = recording::PictureLoss{row.percent, row.shortest, row.longest, row.seed};
        EXPECT_THROW(MakePattern(opt), std::invalid_argument)
            << row.percent << "% in runs of " << row.shortest << "-" << row.longest;
    }
    // Every picture a key frame: nothing may be lost, and that is refused rather than drawn for ever.
    opt.gop = 1;
    opt.seconds = 1.0;
    opt.lostPictures = recording::PictureLoss{10, 1, 1, 1};
    EXPECT_THROW(MakePattern(opt), std::invalid_argument);
}

// Sound only in its spans: the very records of the whole sound that touch them, and nothing else.
TEST(Pattern, AudioSpansKeepTheWholeSoundsRecordsThere) {
    PatternOptions opt = Small();
    opt.seconds = 3.0;
    opt.audioLeadMs = 100;
    opt.flashAndBeep = true;
    const Recording whole = MakePattern(opt);
    opt.audioSpans = {{0.05, 0.5}, {0.51, 0.55}, {2.01, 3.1}, {3.13, 9.0}};  // the last beyond the sound
    const Recording spans = MakePattern(opt);
    std::vector<const Frame*> expected;
    for (const Frame* f : AudioFrames(whole)) {
        const double from = f->timestamp / 1000.0;
        const double to = from + 0.04;  // 320 samples
        if (std::any_of(opt.audioSpans.begin(), opt.audioSpans.end(),
                        [&](const auto& span) { return from < span.second && span.first < to; })) {
            expected.push_back(f);
        }
    }
    const auto audio = AudioFrames(spans);
    ASSERT_EQ(expected.size(), audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(expected[i]->timestamp, audio[i]->timestamp) << "audio record " << i;
        EXPECT_EQ(expected[i]->data, audio[i]->data) << "audio record " << i;
    }
    const auto pictures = VideoFrames(whole);
    ASSERT_EQ(pictures.size(), VideoFrames(spans).size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i]->data, VideoFrames(spans)[i]->data) << "picture " << i;
    }
}

// Twenty days of a picture every 10 minutes with a second of sound at each end: only that sound is made
// (the whole sound would be 13.8 GB), and a fraction rate keeps the pictures on its grid.
TEST(Pattern, DaysWithSoundAtTheEnds) {
    PatternOptions opt = Small();
    constexpr double kSeconds = 20 * 86400.0;
    opt.frameRate = 1.0 / 600;
    opt.seconds = kSeconds;
    opt.audioSpans = {{0, 1}, {kSeconds - 1, kSeconds}};
    const Recording rec = MakePattern(opt);
    const auto video = VideoFrames(rec);
    ASSERT_EQ(2880u, video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        ASSERT_EQ(static_cast<int32_t>(i) * 600'000, video[i]->timestamp) << "picture " << i;
    }
    const auto audio = AudioFrames(rec);
    ASSERT_EQ(50u, audio.size());
    EXPECT_EQ(0, audio.front()->timestamp);
    EXPECT_EQ(960, audio[24]->timestamp);
    EXPECT_EQ(1'727'999'000, audio[25]->timestamp);
    EXPECT_EQ(1'727'999'960, audio.back()->timestamp);
}

TEST(Pattern, OptionsOutOfRangeAreRefused) {
    const std::vector<std::pair<const char*, std::function<void(PatternOptions&)>>> cases = {
        {"odd width", [](auto& o) { o.width = 63; }},
        {"zero height", [](auto& o) { o.height = 0; }},
        {"zero rate", [](auto& o) { o.frameRate = 0; }},
        {"zero gop", [](auto& o) { o.gop = 0; }},
        {"unknown audio codec", [](auto& o) { o.audioCodec = 9; }},
        {"negative audio lead", [](auto& o) { o.audioLeadMs = -1; }},
        {"audio span that ends before it begins",
         [](auto& o) {
             o.audioSpans = {{0.5, 0.2}};
         }},
        {"audio spans out of order",
         [](auto& o) {
             o.audioSpans = {{0.5, 0.7}, {0.1, 0.2}};
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        PatternOptions opt = Small();
        change(opt);
        EXPECT_THROW(MakePattern(opt), std::invalid_argument);
    }
}

}  // namespace
