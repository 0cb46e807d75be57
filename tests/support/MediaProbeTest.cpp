/*
 * Checks the media probe helpers against a small Matroska file that ffmpeg makes afresh in SetUp,
 * inside each test's own temporary folder. The tests read streams, format, packets, decoded-frame
 * counts and a decode check, and compare each with what the ffmpeg arguments fix. Examples are the
 * 64x48 size, the 100 ms packet spacing and the key frame every 5 pictures. Two tests check
 * failure results: a file overwritten in its middle, and a path that does not exist. The missing
 * file must give empty vectors, no format and -1 frames, and DecodeCheck must give a non-empty
 * message for both.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MediaProbe.h"
#include "RunCommand.h"
#include "TempFolder.h"

namespace kxtest {
namespace {

// One second of 10 fps 64x48 H.264 with a key frame every 5 frames and no B-frames, and one second of
// 8000 Hz mono A-law, in Matroska. The folder name has a space and a colon, which must reach the tools
// unharmed.
class MediaProbeTest : public TempFolderTest {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(m_tmp / "a b:c");
        m_file = m_tmp / "a b:c" / "in.mkv";
        // The "file:" prefix makes ffmpeg take the whole string as a local path, so the colon in
        // "a b:c" is not read as a protocol name; with no shell between, the space needs no
        // quoting.
        const CommandResult r = RunCommand({"ffmpeg",
                                            "-nostdin",
                                            "-v",
                                            "error",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc=size=64x48:rate=10:duration=1",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=8000:duration=1",
                                            "-c:v",
                                            "libx264",
                                            "-g",
                                            "5",
                                            "-bf",
                                            "0",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:a",
                                            "pcm_alaw",
                                            "-ac",
                                            "1",
                                            "file:" + m_file.string()});
        // A fatal failure here makes gtest skip the test body, and ffmpeg's standard error is
        // shown as the reason.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::filesystem::path m_file;
};

TEST_F(MediaProbeTest, ReadsStreams) {
    const auto streams = ProbeStreams(m_file);
    ASSERT_EQ(streams.size(), 2u);

    const StreamInfo& v = streams[0];
    EXPECT_EQ(v.index, 0);
    EXPECT_EQ(v.codecName, "h264");
    EXPECT_EQ(v.codecType, "video");
    EXPECT_EQ(v.width, 64);
    EXPECT_EQ(v.height, 48);
    EXPECT_FALSE(v.sampleRate.has_value());
    // A 1/1000 time base means stamps count milliseconds, so at 10 fps each picture lasts 100
    // ticks, as the packet test expects.
    EXPECT_EQ(v.timeBase, (Rational{1, 1000}));
    EXPECT_EQ(v.avgFrameRate, (Rational{10, 1}));
    EXPECT_FALSE(v.duration.has_value());  // Matroska keeps it in a tag
    EXPECT_EQ(v.durationTag, "00:00:01.000000000");
    EXPECT_GT(v.extradataSize, 0);
    // Like the packets' "MD5:" hashes: four characters of prefix followed by 32 characters of
    // digest.
    EXPECT_EQ(v.extradataHash.size(), 4u + 32u);

    const StreamInfo& a = streams[1];
    EXPECT_EQ(a.codecName, "pcm_alaw");
    EXPECT_EQ(a.codecType, "audio");
    EXPECT_EQ(a.sampleRate, 8000);
    EXPECT_EQ(a.channels, 1);
    // 8000 samples per second times 8 bits times one channel gives 64000 bits per second.
    EXPECT_EQ(a.bitRate, 64000);
    EXPECT_FALSE(a.width.has_value());

    const auto format = ProbeFormat(m_file);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->formatName, "matroska,webm");
    EXPECT_EQ(format->nbStreams, 2);
    ASSERT_TRUE(format->duration.has_value());
    EXPECT_DOUBLE_EQ(*format->duration, 1.0);
}

TEST_F(MediaProbeTest, ReadsPacketsOfOneStream) {
    const auto packets = ProbePackets(m_file, 0);
    // One second at 10 fps is 10 packets, with stamps 0, 100, ..., 900.
    ASSERT_EQ(packets.size(), 10u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const PacketInfo& p = packets[i];
        EXPECT_EQ(p.streamIndex, 0);
        // With "-g 5" and no B-frames, pictures 0 and 5 are the key frames.
        EXPECT_EQ(p.key, i % 5 == 0);
        EXPECT_EQ(p.pts, static_cast<std::int64_t>(i) * 100);
        ASSERT_TRUE(p.ptsTime.has_value());
        // The time is pts times the time base: for example, picture 3 has pts 300 and 300/1000 =
        // 0.3 s.
        EXPECT_DOUBLE_EQ(*p.ptsTime, i * 0.1);
        EXPECT_EQ(p.duration, 100);
        EXPECT_GT(p.size, 0);
        EXPECT_TRUE(p.hash.starts_with("MD5:"));
    }
    // Two different pictures must hash differently, which shows the hash covers the packet's
    // content.
    EXPECT_NE(packets[0].hash, packets[1].hash);

    const auto audio = ProbePackets(m_file, 1);
    ASSERT_FALSE(audio.empty());
    int bytes = 0;
    for (const PacketInfo& p : audio) {
        EXPECT_EQ(p.streamIndex, 1);
        bytes += p.size;
    }
    // A-law stores one byte per sample, so one second at 8000 Hz is 8000 bytes across all audio
    // packets.
    EXPECT_EQ(bytes, 8000);  // one byte per sample
}

TEST_F(MediaProbeTest, CountsDecodedFramesAndFindsNoErrorsInACleanFile) {
    EXPECT_EQ(CountDecodedFrames(m_file, 0), 10);
    // An empty string from DecodeCheck means no decoding errors were found.
    EXPECT_EQ(DecodeCheck(m_file), "");
}

// A file whose middle has been overwritten must not pass.
TEST_F(MediaProbeTest, DecodeCheckReportsDamage) {
    const auto size = std::filesystem::file_size(m_file);
    {
        std::fstream f(m_file, std::ios::in | std::ios::out | std::ios::binary);
        // The middle third is overwritten with 0xA5 bytes; a 3000-byte file, for example, gets
        // bytes 1000 to 1999 replaced. The inner scope closes the stream so the bytes reach the
        // file before DecodeCheck reads it.
        f.seekp(static_cast<std::streamoff>(size / 3));
        const std::string junk(size / 3, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    EXPECT_NE(DecodeCheck(m_file), "");
}

TEST_F(MediaProbeTest, MissingFileGivesNothing) {
    const auto missing = m_tmp / "missing.mkv";
    EXPECT_TRUE(ProbeStreams(missing).empty());
    EXPECT_FALSE(ProbeFormat(missing).has_value());
    EXPECT_TRUE(ProbePackets(missing, 0).empty());
    EXPECT_EQ(CountDecodedFrames(missing, 0), -1);
    // Unlike the other helpers, DecodeCheck reports a missing file as a non-empty message, not an
    // empty result.
    EXPECT_NE(DecodeCheck(missing), "");
}

}  // namespace
}  // namespace kxtest
