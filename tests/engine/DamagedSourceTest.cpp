// Damaged recordings through each writer, end to end: a recording cut at every 5% of its length, and
// recordings with bytes overwritten in 20 places. Each conversion either converts what is whole (100, the
// output read back cleanly by ffmpeg) or fails (-1); never a crash, a hang, or an unreadable file reported
// as finished. A cut is what a recorder losing power leaves: its whole records must convert.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "MediaProbe.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

using recording::Recording;

struct SourceKind {
    const char* name;
    int videoCodec;
    int audioCodec;
    bool reencoded;  // the library decodes the video and the writer encodes it again
};

const SourceKind kCopied{"copied", 3, 3, false};
const SourceKind kReencoded{"reencoded", 1, 1, true};

recording::PatternOptions DamagePattern(const SourceKind& kind) {
    recording::PatternOptions opt;
    opt.width = 96;
    opt.height = 64;
    opt.seconds = 1.2;
    opt.gop = 6;
    opt.videoCodec = kind.videoCodec;
    opt.audioCodec = kind.audioCodec;
    return opt;
}

std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The video frames a writer must deliver from these whole records: every one from the first key frame on
// (nothing before it can be decoded); none without a key frame.
std::int64_t WholeVideoFrames(const Recording& rec) {
    std::int64_t count = 0;
    bool keySeen = false;
    for (const recording::Frame& frame : rec.frames) {
        keySeen = keySeen || frame.type == FRAME_TYPE_KEY;
        if (keySeen && frame.isVideo()) ++count;
    }
    return count;
}

bool HasAudio(const Recording& rec) {
    for (const recording::Frame& frame : rec.frames) {
        if (frame.type == FRAME_TYPE_AUDIO) return true;
    }
    return false;
}

std::int64_t VideoFramesIn(const std::filesystem::path& output) {
    for (const kxtest::StreamInfo& s : kxtest::ProbeStreams(output)) {
        if (s.codecType == "video") return kxtest::CountDecodedFrames(output, s.index);
    }
    return 0;
}

std::string WithoutDecoderLines(const std::string& text) {
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("[h264 @") && !line.starts_with("[NULL @")) kept += line + "\n";
    }
    return kept;
}

class DamagedSourceTest : public ::testing::TestWithParam<std::tuple<WriterKind, SourceKind>> {
  protected:
    void SetUp() override {
        const auto& [writer, kind] = GetParam();
        m_source = m_tmp / "whole.mivr";
        recording::WriteRecording(m_source, recording::MakePattern(DamagePattern(kind)));
        m_bytes = ReadBytes(m_source);
    }

    // A finished output must be readable; one whose streams we encoded must also decode without a word
    // from ffmpeg. Copied H.264 may carry the recording's own damage, which the h264 decoder ("[h264 @")
    // and parser ("[NULL @") report even while ffmpeg only copies the packets: the recording's faults, not
    // the container's.
    void ExpectReadable(const std::filesystem::path& output, bool mustDecodeCleanly) {
        ASSERT_TRUE(std::filesystem::exists(output)) << "reported as finished without a file";
        ASSERT_TRUE(kxtest::ProbeFormat(output).has_value()) << "ffprobe cannot read it";
        EXPECT_EQ(WithoutDecoderLines(kxtest::DemuxCheck(output)), "");
        if (mustDecodeCleanly) {
            EXPECT_EQ(kxtest::DecodeCheck(output), "");
        }
    }

    kxtest::TempFolder m_tmp;
    std::filesystem::path m_source;
    std::vector<char> m_bytes;
};

TEST_P(DamagedSourceTest, CutAtEveryFivePercentConvertsTheWholeRecords) {
    const auto& [writer, kind] = GetParam();
    for (int percent = 5; percent < 100; percent += 5) {
        SCOPED_TRACE(std::to_string(percent) + "% of the recording");
        const auto cut = m_tmp / ("cut" + std::to_string(percent) + ".mivr");
        WriteBytes(cut, std::vector<char>(m_bytes.begin(), m_bytes.begin() + m_bytes.size() * percent / 100));
        const Recording whole =
            recording::ReadRecording(cut);  // the writer's own reader drops the cut record
        const std::int64_t frames = WholeVideoFrames(whole);
        const auto output = m_tmp / ("cut" + std::to_string(percent) + writer.extension);
        const int progress = Convert(writer, cut, output);
        if (frames == 0 && !HasAudio(whole)) {
            EXPECT_EQ(progress, CONVERT_PROGRESS_FAILED) << "nothing whole to convert";
            continue;
        }
        if (frames == 0 && progress == CONVERT_PROGRESS_FAILED) continue;  // audio alone: either is sound
        ASSERT_EQ(progress, CONVERT_PROGRESS_DONE);
        ExpectReadable(output, true);
        EXPECT_EQ(VideoFramesIn(output), frames);
    }
}

TEST_P(DamagedSourceTest, BytesOverwrittenInTwentyPlacesConvertOrFail) {
    const auto& [writer, kind] = GetParam();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<char> bytes = m_bytes;
        for (int place = 0; place < 20; ++place) {
            const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
            const size_t length = std::uniform_int_distribution<size_t>(1, 8)(random);
            for (size_t i = at; i < std::min(bytes.size(), at + length); ++i) {
                bytes[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            }
        }
        const auto damaged = m_tmp / ("damaged" + std::to_string(seed) + ".mivr");
        WriteBytes(damaged, bytes);
        const auto output = m_tmp / ("damaged" + std::to_string(seed) + writer.extension);
        const int progress = Convert(writer, damaged, output);
        ASSERT_TRUE(progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED) << progress;
        if (progress == CONVERT_PROGRESS_DONE) ExpectReadable(output, kind.reencoded);
    }
}

// A record that states an odd picture size (the pictures themselves are 96x64): the H.264 encoder takes
// even sizes only. The conversion finishes or fails; nothing crashes, and nothing leaks (the sanitizer
// builds tell).
TEST_P(DamagedSourceTest, AnOddPictureSizeConvertsOrFails) {
    const auto& [writer, kind] = GetParam();
    Recording rec = recording::MakePattern(DamagePattern(kind));
    for (recording::Frame& frame : rec.frames) {
        if (frame.isVideo()) frame.height = 63;
    }
    const auto odd = m_tmp / "odd.mivr";
    recording::WriteRecording(odd, rec);
    const auto output = m_tmp / (std::string("odd") + writer.extension);
    const int progress = Convert(writer, odd, output);
    ASSERT_TRUE(progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED) << progress;
    if (progress == CONVERT_PROGRESS_DONE) ExpectReadable(output, false);
}

std::string ParamName(const ::testing::TestParamInfo<DamagedSourceTest::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedSourceTest,
                         ::testing::Combine(::testing::ValuesIn(AllWriters()),
                                            ::testing::Values(kCopied, kReencoded)),
                         ParamName);

}  // namespace
