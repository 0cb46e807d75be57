// Audio records come as 16-bit 8000 Hz mono samples, equal to what the ffmpeg program decodes from the same
// bytes, in probe mode and in decoded playback alike.
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "RunCommand.h"
#include "TempFolder.h"

namespace {

using namespace playtest;

// One codec as the library numbers it, with the raw format ffmpeg needs to decode the same
// payloads.
struct AudioCase {
    int codec;
    const char* ffmpegFormat;  // the raw input format that ffmpeg reads the payloads as
};

// Test names and failure messages show the case by name, not as raw bytes.
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.ffmpegFormat; }

class AudioDecodingTest : public kxtest::TempFolderTest, public ::testing::WithParamInterface<AudioCase> {
  protected:
    // The samples that ffmpeg decodes from the recording's audio payloads, back to back.
    std::vector<int16_t> FfmpegSamples(const recording::Recording& rec) {
        // Payloads are joined in frame order and decoded as one raw 8000 Hz mono stream into
        // little-endian 16-bit samples.
        std::vector<uint8_t> payloads;
        for (const recording::Frame& frame : rec.frames) {
            payloads.insert(payloads.end(), frame.data.begin(), frame.data.end());
        }
        const auto in = m_tmp / "audio.raw";
        const auto out = m_tmp / "audio.s16";
        WriteBytes(in, payloads);
        const auto result =
            kxtest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", GetParam().ffmpegFormat, "-ar", "8000",
                                "-ac", "1", "-i", in.string(), "-f", "s16le", out.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<uint8_t> bytes = ReadBytes(out);
        // Two little-endian bytes per sample, e.g. 0x34 then 0x12 give 0x1234; an odd last byte
        // would be dropped by the division.
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return samples;
    }

    // Checks the format of every frame and the sample count against its payload: PCM takes 2 bytes
    // per sample, A-law and mu-law one, so a 160-byte payload gives 80 or 160 samples. The samples
    // are then joined for comparison with FfmpegSamples.
    static std::vector<int16_t> Joined(const std::vector<SeenFrame>& frames) {
        std::vector<int16_t> pcm;
        for (const SeenFrame& frame : frames) {
            EXPECT_EQ(frame.type, FRAME_TYPE_AUDIO);
            EXPECT_EQ(frame.channels, 1);
            EXPECT_EQ(frame.bitsPerSample, 16);
            EXPECT_EQ(frame.pcm.size(),
                      GetParam().codec == AUDIO_CODEC_PCM ? frame.data.size() / 2 : frame.data.size());
            pcm.insert(pcm.end(), frame.pcm.begin(), frame.pcm.end());
        }
        return pcm;
    }
};

TEST_P(AudioDecodingTest, SamplesMatchAnIndependentDecodeInBothModes) {
    recording::PatternOptions opt;
    opt.video = false;
    opt.audioCodec = GetParam().codec;
    opt.seconds = 1.0;
    const recording::Recording rec = recording::MakePattern(opt);
    const auto path = m_tmp / "audio.mvr";
    recording::WriteRecording(path, rec);
    const std::vector<int16_t> expected = FfmpegSamples(rec);
    // One second at 8000 Hz mono: 8000 samples.
    ASSERT_EQ(expected.size(), 8000u);

    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> probed;
    // ProbeAll runs until the library reports the end of the file, which is the expected way for
    // it to stop.
    ASSERT_EQ(ProbeAll(player.get(), probed), PLAY_E_END_OF_FILE);
    ExpectSameFrames(rec.frames, probed);
    EXPECT_TRUE(Joined(probed) == expected);

    // The order the library needs to change from probe to a playback mode: after-probe, stop, then
    // the new mode.
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_DECODED), PLAY_OK);
    Collector collector;
    ASSERT_EQ(collector.Register(player.get(), PLAY_MODE_DECODED), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    const auto played = collector.Frames();
    ExpectSameFrames(rec.frames, played);
    EXPECT_TRUE(Joined(played) == expected);
}

// Test names come from the ffmpeg format, so the cases appear as alaw, mulaw and s16le.
INSTANTIATE_TEST_SUITE_P(Codes, AudioDecodingTest,
                         ::testing::Values(AudioCase{AUDIO_CODEC_ALAW, "alaw"},
                                           AudioCase{AUDIO_CODEC_ULAW, "mulaw"},
                                           AudioCase{AUDIO_CODEC_PCM, "s16le"}),
                         [](const auto& info) { return std::string(info.param.ffmpegFormat); });

// Payloads that decode to nothing whole: an odd PCM byte and a code the library does not know still come
// as frames, with their bytes.
TEST(AudioEdgeTest, OddPcmByteIsDroppedAndUnknownCodeGivesNoSamples) {
    kxtest::TempFolder tmp;
    std::vector<uint8_t> bytes = FileHeader();
    // A PCM payload of odd length, an audio code the library does not know, and an empty A-law
    // payload, each still returned as its own frame.
    for (const auto& record :
         {Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_PCM, {0x01, 0x80, 0xFF}),
          Record(FRAME_TYPE_AUDIO, 9, {1, 2, 3, 4}), Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_ALAW, {})}) {
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    WriteBytes(tmp / "edge.mvr", bytes);
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(tmp / "edge.mvr", player), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> seen;
    ASSERT_EQ(ProbeAll(player.get(), seen), PLAY_E_END_OF_FILE);
    ASSERT_EQ(seen.size(), 3u);
    // The first two bytes read little-endian give 0x8001, which is -32767 as int16_t; the third
    // byte has no partner and is dropped.
    EXPECT_EQ(seen[0].pcm, std::vector<int16_t>{-32767});
    EXPECT_EQ(seen[0].data.size(), 3u);
    // The unknown code gives no samples but keeps its four payload bytes unchanged.
    EXPECT_TRUE(seen[1].pcm.empty());
    EXPECT_EQ(seen[1].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(seen[2].pcm.empty());
}

}  // namespace
