// The make-recording program: its help names every option, a wrong command line fails with a message,
// and the options reach the recording it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "RunCommand.h"
#include "TempFolder.h"
#include "ToolTestSupport.h"
#include "recording/Recording.h"

namespace {

using recording::Frame;
using recording::Recording;

// The path of the program under test comes from the MAKE_RECORDING macro.
const std::string kTool = MAKE_RECORDING;

// args is taken by value, so putting the program path in front leaves the caller's vector
// untouched.
kxtest::CommandResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    return kxtest::RunCommand(args);
}

Recording Made(const kxtest::TempFolder& dir, const std::string& options) {
    // Every call writes the same out.mvr; the recording is read back before Made can be called
    // again and overwrite it.
    const auto path = dir / "out.mvr";
    // Base command line: a one-second pattern at 64x48; the options given are appended after it.
    std::vector<std::string> args = {"--pattern", path.string(), "--size", "64x48", "--seconds", "1"};
    for (std::string& word : Words(options)) {
        args.push_back(std::move(word));
    }
    const kxtest::CommandResult result = Tool(args);
    // EXPECT rather than ASSERT, so a failing run still tries to read the file; the options and
    // the error output are printed with the failure.
    EXPECT_EQ(0, result.exitCode) << options << "\n" << result.err;
    return recording::ReadRecording(path);
}

TEST(MakeRecordingTool, HelpNamesEveryOption) {
    const kxtest::CommandResult help = Tool({"--help"});
    EXPECT_EQ(0, help.exitCode);
    for (const char* option : {"--from",        "--pattern",     "--size",        "--rate",
                               "--seconds",     "--gop",         "--video-codec", "--audio-codec",
                               "--no-audio",    "--no-video",    "--pcm",         "--header-rate",
                               "--byte-flag",   "--word-flag",   "--half-height", "--lead-video-frames",
                               "--gap",         "--size-change", "--type6-frame", "--cut-tail",
                               "--flash-beep",  "--audio-lead",  "--jitter",      "--lose",
                               "--lose-random", "--audio-spans", "--audio-last",  "--stamp-back",
                               "--stamp-scale", "--rate-stretches"}) {
        // Each option only has to appear somewhere in the help output.
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    }
}

TEST(MakeRecordingTool, WrongCommandLinesFail) {
    kxtest::TempFolder dir;
    const std::string out = (dir / "x.mvr").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--pattern"},
        {"--pattern", out, out},
        {"--pattern", "--from", "a.mp4", out},
        {"--pattern", out, "--bogus"},
        {"--pattern", out, "--gop"},
        {"--pattern", out, "--gop", "ten"},
        {"--pattern", out, "--size", "64"},
        {"--pattern", out, "--gap", "100"},
        {"--pattern", out, "--jitter", "12"},
        {"--pattern", out, "--stamp-back", "5"},
        {"--pattern", out, "--stamp-back", "0@5"},
        {"--pattern", out, "--stamp-back", "5@0"},
        {"--pattern", out, "--lose", "sound@0.5-1"},
        {"--pattern", out, "--lose", "audio@0.5"},
        {"--pattern", out, "--byte-flag", "256"},
        {"--pattern", out, "--rate", "1/0"},
        {"--pattern", out, "--rate", "1/x"},
        {"--pattern", out, "--lose-random", "5@1"},
        {"--pattern", out, "--lose-random", "5@1-x@2"},
        {"--pattern", out, "--lose-random", "100@1@2"},
        {"--pattern", out, "--lose-random", "5@3-2@2"},
        {"--pattern", out, "--audio-spans", "1"},
        {"--pattern", out, "--audio-spans", "0.5-0.2"},
        {"--pattern", out, "--audio-spans", "0-0.2,"},
        {"--from", (dir / "in.mp4").string(), out, "--audio-spans", "0-1"},
        {"--pattern", out, "--pcm"},
        {"--from", (dir / "in.mp4").string(), out, "--gop", "5"},
        {"--from", (dir / "missing.mp4").string(), out},
        {"--pattern", out, "--size", "64x48", "--lead-video-frames", "30"},
        {"--pattern", out, "--stamp-scale", "0"},
        {"--pattern", out, "--stamp-scale", "slow"},
    };
    for (const std::vector<std::string>& args : cases) {
        // Only a non-zero exit is checked for each case; the message text is not compared.
        EXPECT_NE(0, Tool(args).exitCode) << ::testing::PrintToString(args);
    }
}

TEST(MakeRecordingTool, PatternOptionsReachTheRecording) {
    kxtest::TempFolder dir;
    const Recording rec = Made(dir,
                               "--rate 10 --gop 5 --video-codec 1 --audio-codec 2 --header-rate 0 "
                               "--byte-flag 7 --word-flag 9 --audio-lead 200");
    // A header rate of 0 is stored as 0 even though pictures are made at 10 a second.
    EXPECT_EQ(0.0f, rec.frameRate);
    const auto video = VideoFrames(rec);
    // Ten pictures a second for the base one second gives ten.
    ASSERT_EQ(10u, video.size());
    // The 200 ms audio lead moves the first picture from 0 to 200 ms.
    EXPECT_EQ(200, video.front()->timestamp);
    // With --gop 5, picture 5 starts the second group and is a key frame.
    EXPECT_EQ(2, video[5]->type);
    EXPECT_EQ(1, video[5]->codec);
    EXPECT_EQ(7, video[5]->byteFlag);
    EXPECT_EQ(9, video[5]->wordFlag);
    EXPECT_EQ(2, AudioFrames(rec).front()->codec);
    // Audio starts 200 ms before the first picture, so the first record is a type 1 audio record.
    EXPECT_EQ(1, rec.frames.front().type) << "the audio lead comes first";

    EXPECT_TRUE(AudioFrames(Made(dir, "--no-audio")).empty());
    EXPECT_TRUE(VideoFrames(Made(dir, "--no-video")).empty());
}

// A camera off its nominal rate and one that slows down for a while: the steps between the timestamps.
TEST(MakeRecordingTool, RatesOffNominalAndStretchesAtOtherRates) {
    kxtest::TempFolder dir;
    // steps holds the gap between each picture and the one before it, in ms.
    const auto steps = [](const Recording& rec) {
        std::vector<int32_t> steps;
        const auto video = VideoFrames(rec);
        for (size_t i = 1; i < video.size(); ++i) {
            steps.push_back(video[i]->timestamp - video[i - 1]->timestamp);
        }
        return steps;
    };
    // 25.0025 pictures a second: 100 pictures in 4 s, the last 99 intervals of 39.996 ms after the first.
    const Recording off = Made(dir, "--rate 100010/4000 --seconds 4 --header-rate 25");
    EXPECT_EQ(25.0f, off.frameRate);
    const auto video = VideoFrames(off);
    ASSERT_EQ(100u, video.size());
    // 99 intervals of 39.996 ms come to 3959.6 ms, stored as 3960.
    EXPECT_EQ(3960, video.back()->timestamp - video.front()->timestamp);

    // 25 a second, 12.5 from the first to the second second, 5 from 3 s to the end.
    const std::vector<int32_t> changed = steps(Made(dir, "--seconds 4 --rate-stretches 1-2@12.5,3-4@5"));
    // Traced: 25 steps of 40 reach 1000 ms; 13 steps of 80 reach 2040, the picture at 1960 still
    // being in the slow stretch; 24 steps of 40 reach 3000; 4 steps of 200 reach 3800, and 4000
    // would be the end.
    std::vector<int32_t> expected(25, 40);
    expected.insert(expected.end(), 13, 80);
    expected.insert(expected.end(), 24, 40);
    expected.insert(expected.end(), 4, 200);
    EXPECT_EQ(expected, changed);
    // A stretch that ends before it begins must be refused.
    EXPECT_NE(0, Tool({"--pattern", (dir / "bad.mivr").string(), "--rate-stretches", "2-1@5"}).exitCode);
}

TEST(MakeRecordingTool, HalfHeightHalvesTheGivenSize) {
    kxtest::TempFolder dir;
    const auto path = dir / "half.mvr";
    // --half-height halves only the height: 704x480 becomes 704x240.
    ASSERT_EQ(0, Tool({"--pattern", path.string(), "--size", "704x480", "--half-height", "--seconds", "0.2"})
                     .exitCode);
    const Recording rec = recording::ReadRecording(path);
    const auto video = VideoFrames(rec);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(704, video.front()->width);
    EXPECT_EQ(240, video.front()->height);
}

TEST(MakeRecordingTool, EditsReachTheRecording) {
    kxtest::TempFolder dir;
    const auto path = dir / "edited.mvr";
    ASSERT_EQ(0, Tool({"--pattern", path.string(), "--size", "64x48", "--seconds", "2", "--gop", "10",
                       "--size-change", "96x80@1", "--gap", "3000@1.5", "--lead-video-frames", "2",
                       "--type6-frame", "--cut-tail", "5"})
                     .exitCode);
    const Recording rec = recording::ReadRecording(path);
    const auto video = VideoFrames(rec);
    // With two lead video frames, the first two pictures are type 3 and the key frame comes third.
    EXPECT_EQ(3, video.front()->type);
    EXPECT_EQ(3, video[1]->type);
    EXPECT_EQ(2, video[2]->type);
    EXPECT_EQ(320, video.front()->timestamp);
    // Some pictures must carry the 96-pixel width set by --size-change.
    EXPECT_TRUE(std::any_of(video.begin(), video.end(), [](const Frame* f) { return f->width == 96; }));
    EXPECT_EQ(
        1, std::count_if(rec.frames.begin(), rec.frames.end(), [](const Frame& f) { return f.type == 6; }));
    // The last audio record (at 1960 ms, moved by the gap) was cut short and is gone.
    EXPECT_EQ(1920 + 3000, AudioFrames(rec).back()->timestamp);
    // The last picture, at 1960 ms, is after 1.5 s and so is moved by the whole 3000 ms gap.
    EXPECT_EQ(1960 + 3000, video.back()->timestamp);
}

TEST(MakeRecordingTool, ClockEditsReachTheRecording) {
    kxtest::TempFolder dir;
    const auto path = dir / "clock.mvr";
    ASSERT_EQ(0, Tool({"--pattern", path.string(), "--size", "64x48", "--seconds", "2", "--jitter", "12@3",
                       "--stamp-back", "30@7", "--lose", "audio@0.5-1"})
                     .exitCode);
    const Recording rec = recording::ReadRecording(path);
    const auto video = VideoFrames(rec);
    ASSERT_EQ(50u, video.size());
    // At least one picture must be off the 40 ms grid, which shows the jitter was applied.
    EXPECT_TRUE(
        std::any_of(video.begin(), video.end(), [&](const Frame* f) { return f->timestamp % 40 != 0; }));
    // After the jitter: picture 30 stamped 7 ms before picture 29, wherever the jitter put that one.
    EXPECT_EQ(video[29]->timestamp - 7, video[30]->timestamp);
    for (const Frame* f : AudioFrames(rec)) {
        // No audio record may start inside the lost span from 500 ms up to 1000 ms.
        EXPECT_TRUE(f->timestamp < 500 || f->timestamp >= 1000) << f->timestamp;
    }
    // 0.5% fast: the last picture and sound (960 ms from the first) at 964.8 ms.
    const Recording fast = Made(dir, "--stamp-scale 1.005");
    // The scaled 964.8 ms is stored as the whole number 965.
    EXPECT_EQ(965, VideoFrames(fast).back()->timestamp);
    EXPECT_EQ(965, AudioFrames(fast).back()->timestamp);
}

// Random loss after jitter: every picture left is within the jitter of its place on the 40 ms grid, and the
// places missing come in runs of the lengths asked for; the audio, stored after the pictures, is whole.
TEST(MakeRecordingTool, JitterRandomLossAndAudioLastCompose) {
    kxtest::TempFolder dir;
    const auto path = dir / "lossy.mvr";
    ASSERT_EQ(0, Tool({"--pattern", path.string(), "--size", "64x48", "--seconds", "10", "--jitter", "15@3",
                       "--lose-random", "15@2-3@4", "--audio-last"})
                     .exitCode);
    const Recording rec = recording::ReadRecording(path);
    const auto video = VideoFrames(rec);
    ASSERT_EQ(212u, video.size()) << "15% of 250 pictures, 38, lost";
    bool offGrid = false;
    int64_t previous = -1;
    for (const Frame* f : video) {
        // place rounds to the nearest 40 ms slot, e.g. 1013 ms gives (1013 + 20) / 40 = 25, slot
        // 1000 ms; a jitter of 15 ms stays below half a slot, so the rounding never picks a
        // neighbouring slot.
        const int64_t place = (f->timestamp + 20) / 40;
        EXPECT_LE(std::abs(f->timestamp - place * 40), 15) << f->timestamp;
        offGrid = offGrid || f->timestamp % 40 != 0;
        // previous starts at -1, so a first picture in slot 0 counts 0 missing; a gap of 2 or 3
        // slots is one lost run of an allowed length.
        const int64_t missing = place - previous - 1;
        EXPECT_TRUE(missing == 0 || missing == 2 || missing == 3) << missing << " lost before " << place;
        previous = place;
    }
    EXPECT_TRUE(offGrid);
    const auto audio = AudioFrames(rec);
    // Ten seconds of 40 ms records makes 250, none of them lost.
    ASSERT_EQ(250u, audio.size());
    // With --audio-last, the 212 pictures fill the first 212 records and all the audio follows
    // them.
    EXPECT_TRUE(std::all_of(rec.frames.begin(), rec.frames.begin() + 212,
                            [](const Frame& f) { return f.isVideo(); }));
    EXPECT_EQ(9960, audio.back()->timestamp);

    // The same seed loses the same pictures.
    const auto again = dir / "again.mvr";
    ASSERT_EQ(0, Tool({"--pattern", again.string(), "--size", "64x48", "--seconds", "10", "--jitter", "15@3",
                       "--lose-random", "15@2-3@4", "--audio-last"})
                     .exitCode);
    // Only the 32-character hash of each file is compared, so the two runs must write identical
    // bytes.
    EXPECT_EQ(RunOk({"md5sum", "-b", path.string()}).substr(0, 32),
              RunOk({"md5sum", "-b", again.string()}).substr(0, 32));
}

// A picture every 10 minutes for a day, sound only in its first and last second.
TEST(MakeRecordingTool, SparseClockWithSoundAtTheEnds) {
    kxtest::TempFolder dir;
    const Recording rec = [&] {
        const auto path = dir / "day.mvr";
        // A rate of 1/600 means one picture every 600 s; over 86400 s that is 144 pictures.
        EXPECT_EQ(0, Tool({"--pattern", path.string(), "--size", "64x48", "--rate", "1/600", "--seconds",
                           "86400", "--audio-spans", "0-1,86399-86400"})
                         .exitCode);
        return recording::ReadRecording(path);
    }();
    const auto video = VideoFrames(rec);
    ASSERT_EQ(144u, video.size());
    EXPECT_EQ(600'000, video[1]->timestamp);
    // The last picture is at 143 × 600000 = 85,800,000 ms, which still fits in int32_t.
    EXPECT_EQ(143 * 600'000, video.back()->timestamp);
    // The header keeps the fractional rate of 1/600, compared within 1e-9.
    EXPECT_NEAR(1.0 / 600, rec.frameRate, 1e-9);
    const auto audio = AudioFrames(rec);
    // Each one-second span gives 25 records of 40 ms: 0 to 960 ms, then 86,399,000 ms onward.
    ASSERT_EQ(50u, audio.size());
    EXPECT_EQ(960, audio[24]->timestamp);
    EXPECT_EQ(86'399'000, audio[25]->timestamp);
}

TEST(MakeRecordingTool, FromMedia) {
    kxtest::TempFolder dir;
    const auto input = dir / "in.mp4";
    RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f",
           "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-bf", "0", "-c:a", "aac", input.string()});
    const auto path = dir / "from.mvr";
    ASSERT_EQ(
        0, Tool({"--from", input.string(), path.string(), "--pcm", "--seconds", "1", "--header-rate", "12.5"})
               .exitCode);
    const Recording rec = recording::ReadRecording(path);
    EXPECT_EQ(12.5f, rec.frameRate);
    // Pictures still come at the input's 25 a second: 25 in the one second kept.
    EXPECT_EQ(25u, VideoFrames(rec).size());
    // --pcm makes the audio codec 1 records.
    EXPECT_EQ(1, AudioFrames(rec).front()->codec);
}

}  // namespace
