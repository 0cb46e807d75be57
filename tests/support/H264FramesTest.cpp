/*
 * Checks AnnexBToLengthPrefixed against hand-made byte cases and Md5Text against fixed digests. It
 * then runs the whole chain end to end: ffmpeg encodes a test picture stream to raw H.264 and
 * copies it into Matroska, ffprobe finds each raw frame's offset and size, and each frame's
 * converted bytes must hash to the Matroska packet at the same index.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "H264Frames.h"
#include "MediaProbe.h"
#include "RunCommand.h"
#include "TempFolder.h"

namespace kxtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The name also becomes the gtest parameter name through the lambda below, so it must be a valid
// identifier and unique among the cases.
struct ConversionCase {
    const char* name;
    Bytes annexB;
    Bytes lengthPrefixed;
};

class AnnexBConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AnnexBConversion, GivesLengthPrefixedUnits) {
    EXPECT_EQ(AnnexBToLengthPrefixed(GetParam().annexB), GetParam().lengthPrefixed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexBConversion,
    ::testing::Values(
        ConversionCase{"FourByteStartCodes",
                       {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x65, 0xBB, 0xCC},
                       {0, 0, 0, 2, 0x67, 0xAA, 0, 0, 0, 3, 0x65, 0xBB, 0xCC}},
        ConversionCase{"ThreeByteStartCodes",
                       {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x65, 0xBB},
                       {0, 0, 0, 2, 0x67, 0xAA, 0, 0, 0, 2, 0x65, 0xBB}},
        // Only one zero before a start code belongs to it; more stay at the end of the unit before.
        ConversionCase{"ExtraZerosStayWithTheUnit",
                       {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x65},
                       {0, 0, 0, 3, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x65}},
        ConversionCase{
            "TrailingZerosOfTheLastUnitStay", {0, 0, 1, 0x65, 0xBB, 0}, {0, 0, 0, 3, 0x65, 0xBB, 0}},
        ConversionCase{"BytesBeforeTheFirstStartCodeGo", {0xEE, 0, 0, 1, 0x65}, {0, 0, 0, 1, 0x65}},
        ConversionCase{"NoStartCode", {0x65, 0xBB}, {}}, ConversionCase{"Empty", {}, {}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// Covers an empty span as well as a short one.
TEST(Md5Text, MatchesTheReferenceDigests) {
    EXPECT_EQ(Md5Text({}), "MD5:d41d8cd98f00b204e9800998ecf8427e");
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(Md5Text(abc), "MD5:900150983cd24fb0d6963f7d28e17f72");
}

// The whole comparison the writer tests rely on: Annex B frames, muxed into Matroska by ffmpeg itself, come
// back from ffprobe with the hashes of their length-prefixed form.
using H264FramesInMatroska = TempFolderTest;

TEST_F(H264FramesInMatroska, PacketsAreTheLengthPrefixedFrames) {
    const auto raw = m_tmp / "in.h264";
    const auto mkv = m_tmp / "out.mkv";
    // Ten frames a second for one second gives the ten packets checked below. -bf 0 leaves out
    // B-frames, so decode order equals display order, and the raw frames and the Matroska packets
    // can be paired by index.
    CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-g", "5",
                                  "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", raw.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", raw.string(), "-c", "copy", mkv.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The whole raw stream is held in memory so that frames can be sliced out of it at ffprobe's
    // offsets.
    std::ifstream in(raw, std::ios::binary);
    const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // The raw stream's frames, by the offsets and sizes that ffprobe finds for them.
    r = RunCommand(
        {"ffprobe", "-v", "error", "-of", "csv=p=0", "-show_entries", "packet=pos,size", raw.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected;
    std::istringstream lines(r.out);
    std::size_t size = 0;
    std::size_t pos = 0;
    char comma = 0;
    // Each line is read as size, a comma and pos, with the char taking the separator. Reading
    // stops at the first line that does not parse this way.
    while (lines >> size >> comma >> pos) {
        // Keeps the span below inside the bytes read from the file.
        ASSERT_LE(pos + size, stream.size());
        const std::span<const std::uint8_t> frame(stream.data() + pos, size);
        expected.push_back(Md5Text(AnnexBToLengthPrefixed(frame)));
    }

    const auto packets = ProbePackets(mkv, 0);
    // The fixed count comes first, so that an empty probe cannot pass with zero comparisons.
    ASSERT_EQ(packets.size(), 10u);
    ASSERT_EQ(packets.size(), expected.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].hash, expected[i]) << "frame " << i;
    }
}

}  // namespace
}  // namespace kxtest
