// FromMedia on small files made by the ffmpeg tool: H.264 without B-frames is copied byte for byte as
// Annex B, other video is encoded again without B-frames, audio becomes 8000 Hz mono records, and frame
// counts and timestamps follow the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "MediaProbe.h"
#include "TempFolder.h"
#include "ToolTestSupport.h"
#include "recording/Recording.h"

namespace {

using recording::Frame;
using recording::MediaOptions;
using recording::Recording;

// Two seconds of a test picture at 25 pictures a second and a tone; codecs holds the output options.
std::filesystem::path MakeInput(const kxtest::TempFolder& dir, const std::string& name,
                                const std::string& codecs) {
    const std::filesystem::path path = dir / name;
    std::vector<std::string> argv = {
        "ffmpeg", "-v",    "error", "-y",
        "-f",     "lavfi", "-i",    "testsrc=size=160x120:rate=25:duration=2",
        "-f",     "lavfi", "-i",    "sine=frequency=440:sample_rate=44100:duration=2"};
    // Each word of codecs is appended after both inputs, so the words act as output options and
    // apply to the one output file named last.
    for (std::string& word : Words(codecs)) {
        argv.push_back(std::move(word));
    }
    argv.push_back(path.string());
    RunOk(argv);
    return path;
}

// Input video packet times in ms from the file's start, in presentation order.
std::vector<double> InputVideoTimes(const std::filesystem::path& path) {
    // The container's start time is subtracted from every packet time, so the input's first
    // picture is measured from the file's start just like the recording's timestamps; .at(0)
    // throws if ffprobe prints no number.
    const double start = Numbers(RunOk({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                                        "csv=p=0", path.string()}))
                             .at(0);
    std::vector<double> times =
        Numbers(RunOk({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                       "-of", "csv=p=0", path.string()}));
    // Seconds become milliseconds relative to the start, e.g. a packet at 0.04 s in a file
    // starting at 0 gives 40.0 ms.
    for (double& t : times) {
        t = (t - start) * 1000.0;
    }
    // ffprobe lists packets in decode order; sorting restores presentation order, which differs
    // only for the B-frame input and makes the comparison index by index valid there too.
    std::sort(times.begin(), times.end());
    return times;
}

// The whole file is read as raw bytes so two streams can be compared exactly.
std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectVideoTimesFollowInput(const Recording& rec, const std::filesystem::path& input) {
    const std::vector<double> want = InputVideoTimes(input);
    const auto video = VideoFrames(rec);
    // One recorded picture per input packet; asserting the sizes first keeps the indexing below in
    // range.
    ASSERT_EQ(want.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        // The recording keeps whole milliseconds, so a 1 ms tolerance absorbs rounding of the
        // input's fractional times.
        EXPECT_NEAR(want[i], video[i]->timestamp, 1.0) << "picture " << i;
        // Every picture must keep the 160x120 size that MakeInput asks of testsrc and carry codec
        // 3, whether it was copied or encoded again.
        EXPECT_EQ(160, video[i]->width);
        EXPECT_EQ(120, video[i]->height);
        EXPECT_EQ(3, video[i]->codec);
    }
}

// Records of 40 ms one after the other, covering about the input's two seconds.
void ExpectAudioRecords(const Recording& rec, int codec, double seconds) {
    const auto audio = AudioFrames(rec);
    ASSERT_FALSE(audio.empty());
    // Codec 1 records hold two bytes per sample and every other codec one, so byte counts convert
    // to sample counts here.
    const size_t bytesPerSample = codec == 1 ? 2 : 1;
    size_t samples = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE("audio record " + std::to_string(i));
        EXPECT_EQ(codec, audio[i]->codec);
        EXPECT_EQ(0, audio[i]->width);
        // Each record's time is the first record's time plus the samples before it at 8000 Hz,
        // truncated to whole ms: after three full records, 960 samples give 120 ms.
        EXPECT_EQ(audio.front()->timestamp + static_cast<int32_t>(samples * 1000 / 8000),
                  audio[i]->timestamp);
        // Every record but the last must hold 320 samples (40 ms at 8000 Hz); the last may be
        // shorter.
        if (i + 1 < audio.size()) {
            EXPECT_EQ(320 * bytesPerSample, audio[i]->data.size());
        }
        samples += audio[i]->data.size() / bytesPerSample;
    }
    // The sound must start within 30 ms of the clock's zero.
    EXPECT_NEAR(0, audio.front()->timestamp, 30);
    // The total sample count may differ from the input's length by at most 480 samples (60 ms):
    // for 2 s that is 16000 give or take 480.
    EXPECT_NEAR(seconds * 8000, static_cast<double>(samples), 8000 * 0.06);
}

void ExpectInterleaved(const Recording& rec) {
    // Timestamps may repeat but never go backwards, whichever stream each record belongs to.
    for (size_t i = 1; i < rec.frames.size(); ++i) {
        EXPECT_LE(rec.frames[i - 1].timestamp, rec.frames[i].timestamp)
            << "records " << i - 1 << " and " << i;
    }
}

// Every key frame holds its parameter sets before its IDR picture (a copied stream may have an SEI unit
// first, as FFmpeg's filter leaves it).
void ExpectKeyFramesWithParameterSets(const Recording& rec) {
    for (const Frame* f : VideoFrames(rec)) {
        SCOPED_TRACE("picture at " + std::to_string(f->timestamp) + " ms");
        const std::vector<int> types = NalTypes(f->data);
        const auto has = [&](int type) { return std::find(types.begin(), types.end(), type) != types.end(); };
        // Asserting a non-empty list first keeps the position lookups below meaningful.
        ASSERT_FALSE(types.empty());
        // position gives the index of the first unit of a type; it is used only after has has
        // confirmed that the type is present.
        const auto position = [&](int type) {
            return std::find(types.begin(), types.end(), type) - types.begin();
        };
        // Type 2 pictures fall on the encoder's group starts in the tests below, so they must hold
        // units 7 and 8 ahead of an IDR unit 5.
        if (f->type == 2) {
            ASSERT_TRUE(has(7) && has(8) && has(5));
            EXPECT_LT(position(7), position(5));
            EXPECT_LT(position(8), position(5));
        } else {
            // Any other picture must not contain an IDR slice, or decoding could restart in the
            // middle of a group.
            EXPECT_FALSE(has(5));
        }
    }
}

TEST(FromMedia, H264WithoutBFramesIsCopied) {
    kxtest::TempFolder dir;
    // -bf 0 gives no B-frames, which allows the copy path, and -g 10 puts a key frame on every
    // tenth picture, checked at the end of this test.
    const auto input = MakeInput(dir, "copy.mp4", "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p -c:a aac");
    const Recording rec = recording::FromMedia(input, {});
    // The header rate is taken from the input's 25 pictures a second when the options leave it
    // unset.
    EXPECT_EQ(25.0f, rec.frameRate);
    ExpectVideoTimesFollowInput(rec, input);
    ExpectAudioRecords(rec, 3, 2.0);
    ExpectInterleaved(rec);

    // The same bytes as FFmpeg's own Annex B copy.
    RunOk({"ffmpeg", "-v", "error", "-y", "-i", input.string(), "-map", "0:v", "-c", "copy", "-f", "h264",
           (dir / "ref.h264").string()});
    // Only the video records are written out, so the comparison covers the copied pictures alone.
    WriteVideoStream(dir / "copied.h264", rec);
    EXPECT_EQ(Bytes(dir / "ref.h264"), Bytes(dir / "copied.h264"));

    const auto video = VideoFrames(rec);
    for (size_t i = 0; i < video.size(); ++i) {
        // With -g 10, pictures 0, 10, 20 and so on are key frames (type 2); all others are type 3.
        EXPECT_EQ(i % 10 == 0 ? 2 : 3, video[i]->type) << "picture " << i;
    }
    ExpectKeyFramesWithParameterSets(rec);
}

// Re-encoded video: every input picture once, in presentation order with its own time, decodable alone
// with no reordering and a key frame every second.
void ExpectReencoded(const Recording& rec, const std::filesystem::path& input,
                     const kxtest::TempFolder& dir) {
    ExpectVideoTimesFollowInput(rec, input);
    ExpectKeyFramesWithParameterSets(rec);
    const auto video = VideoFrames(rec);
    for (size_t i = 0; i < video.size(); ++i) {
        // An encoded stream gets a key frame every 25 pictures, one a second at the input's 25
        // pictures a second.
        EXPECT_EQ(i % 25 == 0 ? 2 : 3, video[i]->type) << "picture " << i;
    }
    WriteVideoStream(dir / "video.h264", rec);
    // The decoder must output as many pictures as were stored, so no picture depends on one that
    // is missing.
    EXPECT_EQ(static_cast<std::int64_t>(video.size()),
              kxtest::CountDecodedFrames(dir / "video.h264", 0, "h264"));
    // After encoding again, even the 4:4:4 input must come out as 4:2:0 with no B-frames.
    EXPECT_EQ("0,yuv420p\n",
              RunOk({"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "stream=has_b_frames,pix_fmt",
                     "-of", "csv=p=0", (dir / "video.h264").string()}));
}

TEST(FromMedia, OtherVideoIsEncodedAgain) {
    // Each case gives one reason to encode again: B-frames, a codec other than H.264, or a 4:4:4
    // picture format.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"bframes.mp4", "-c:v libx264 -bf 2 -g 50 -pix_fmt yuv420p -c:a aac"},
        {"mpeg4.mkv", "-c:v mpeg4 -c:a pcm_s16le"},
        // 4:4:4 H.264 without B-frames: the converter's readers expect 4:2:0, so it is not copied.
        {"444.mp4", "-c:v libx264 -bf 0 -pix_fmt yuv444p -c:a aac"},
    };
    for (const auto& [name, codecs] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a fresh folder, so the written streams and inputs never mix between
        // cases.
        kxtest::TempFolder dir;
        const auto input = MakeInput(dir, name, codecs);
        const Recording rec = recording::FromMedia(input, {});
        ExpectReencoded(rec, input, dir);
        // Without pcmAudio, both AAC and 16-bit PCM input give codec 3 records.
        ExpectAudioRecords(rec, 3, 2.0);
        ExpectInterleaved(rec);
    }
}

TEST(FromMedia, PcmAudioLengthLimitAndHeaderRate) {
    kxtest::TempFolder dir;
    const auto input = MakeInput(dir, "pcm.mkv", "-c:v libx264 -bf 0 -g 5 -pix_fmt yuv420p -c:a pcm_s16le");
    MediaOptions opt;
    opt.pcmAudio = true;
    opt.maxSeconds = 1.0;
    opt.headerFrameRate = 0.0f;
    // maxSeconds cuts both streams at 1 s, pcmAudio asks for codec 1 records, and a header rate of
    // 0 is written as given rather than replaced by the input's rate.
    const Recording rec = recording::FromMedia(input, opt);
    EXPECT_EQ(0.0f, rec.frameRate);
    const auto video = VideoFrames(rec);
    // At 25 pictures a second, 1 s keeps pictures 0 to 24, the last at 24 × 40 = 960 ms.
    ASSERT_EQ(25u, video.size());
    EXPECT_EQ(960, video.back()->timestamp);
    ExpectAudioRecords(rec, 1, 1.0);
    // No audio record may start at or after the 1 s limit.
    EXPECT_LT(AudioFrames(rec).back()->timestamp, 1000);
    ExpectInterleaved(rec);
}

TEST(FromMedia, OneStreamAloneAndUnreadableInput) {
    kxtest::TempFolder dir;
    const auto silent = dir / "silent.mp4";
    RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v",
           "libx264", "-bf", "0", silent.string()});
    // A file with video and no audio stream gives pictures only: 25 for its one second.
    const Recording video = recording::FromMedia(silent, {});
    EXPECT_EQ(25u, VideoFrames(video).size());
    EXPECT_TRUE(AudioFrames(video).empty());

    const auto tone = dir / "tone.wav";
    RunOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=sample_rate=16000:duration=1", tone.string()});
    // A 16000 Hz WAV with no video gives only 8000 Hz records, and the header rate falls to 0 with
    // no pictures to take it from.
    const Recording audio = recording::FromMedia(tone, {});
    EXPECT_TRUE(VideoFrames(audio).empty());
    EXPECT_EQ(0.0f, audio.frameRate);
    ExpectAudioRecords(audio, 3, 1.0);

    std::ofstream(dir / "junk.mp4") << "not a media file";
    // Both a file that is not media and a file that does not exist must end in std::runtime_error.
    EXPECT_THROW(recording::FromMedia(dir / "junk.mp4", {}), std::runtime_error);
    EXPECT_THROW(recording::FromMedia(dir / "missing.mp4", {}), std::runtime_error);
}

}  // namespace
