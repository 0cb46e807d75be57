#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StreamHeader.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

constexpr int kH264 = AV_CODEC_ID_H264;

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Units with four-byte start codes; payloads avoid 00 00 0x so that they hold no start code of their own.
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0x78, 0x02};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
const Bytes kSei = {0, 0, 0, 1, 0x06, 0x05, 0x11, 0x22};
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43, 0x55};
const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03};

// Runs the scan on a heap block of exactly the data's size, so that AddressSanitizer reports any read
// past its end.
int Scan(const Bytes& data, int codecId = kH264) {
    auto exact = std::make_unique<std::uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), exact.get());
    return FindStreamHeaderEnd(exact.get(), static_cast<int>(data.size()), codecId);
}

struct HeaderCase {
    std::string name;
    Bytes data;
    int expected;
};

class StreamHeaderEnd : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StreamHeaderEnd, FindsTheEndOfTheParameterSets) {
    EXPECT_EQ(Scan(GetParam().data), GetParam().expected);
}

const int kSpsPps = static_cast<int>(kSps.size() + kPps.size());

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamHeaderEnd,
    ::testing::Values(
        // The leading zero of the four-byte start code before the slice is not part of the header.
        HeaderCase{"SpsPpsIdr", Cat({kSps, kPps, kIdr}), kSpsPps},
        HeaderCase{"ThreeByteStartCodeBeforeSlice", Cat({kSps, kPps, Bytes(kIdr.begin() + 1, kIdr.end())}),
                   kSpsPps},
        HeaderCase{"SeiAfterPpsEndsTheHeader", Cat({kSps, kPps, kSei, kIdr}), kSpsPps},
        HeaderCase{"NonIdrSliceEndsTheHeader", Cat({kSps, kPps, kSlice}), kSpsPps},
        HeaderCase{"DelimiterInsideTheHeader", Cat({kSps, kAud, kPps, kIdr}),
                   static_cast<int>(kSps.size() + kAud.size() + kPps.size())},
        // Units before the first sequence parameter set, even slices, stay inside the header.
        HeaderCase{"UnitsBeforeSpsStayInside", Cat({kAud, kSei, kSlice, kSps, kPps, kIdr}),
                   static_cast<int>(kAud.size() + kSei.size() + kSlice.size()) + kSpsPps},
        HeaderCase{"SecondSpsStaysInside", Cat({kSps, kPps, kSps, kPps, kIdr}), 2 * kSpsPps},
        // Only the five type bits count: 0x27 and 0x07 are sequence parameter sets, 0x28 a picture one,
        // 0xE5 a slice.
        HeaderCase{"SpsHeaderByte27", Cat({Bytes{0, 0, 0, 1, 0x27, 0x42}, kPps, kIdr}), 6 + 8},
        HeaderCase{"SpsHeaderByte07", Cat({Bytes{0, 0, 0, 1, 0x07, 0x42}, kPps, kIdr}), 6 + 8},
        HeaderCase{"PpsHeaderByte28", Cat({kSps, Bytes{0, 0, 1, 0x28, 0xCE}, kIdr}),
                   static_cast<int>(kSps.size()) + 5},
        HeaderCase{"SliceHeaderByteE5", Cat({kSps, kPps, Bytes{0, 0, 1, 0xE5, 0x88}}), kSpsPps},
        // Zero bytes that end the last parameter set are passed back over as well.
        HeaderCase{"TrailingZerosBeforeStartCode", Cat({kSps, kPps, Bytes{0, 0}, kIdr}), kSpsPps},
        // A start code whose header byte is the very last byte is still seen (the scan includes i = size).
        HeaderCase{"SliceHeaderIsLastByte", Cat({kSps, kPps, Bytes{0, 0, 0, 1, 0x65}}), kSpsPps},
        // A start code without its header byte opens no unit.
        HeaderCase{"StartCodeWithoutHeaderByte", Cat({kSps, kPps, Bytes{0, 0, 0, 1}}), 0},
        HeaderCase{"NoSps", Cat({kPps, kSei, kIdr}), 0}, HeaderCase{"SpsWithoutFollowingUnit", kSps, 0},
        HeaderCase{"OnlyParameterSets", Cat({kSps, kPps, kAud}), 0},
        // Three-byte start codes from offset 0: the scan sees a start code as soon as four bytes have passed.
        HeaderCase{"SpsAtOffsetZeroThenSlice", Cat({Bytes{0, 0, 1, 0x67, 0, 0, 1, 0x65}}), 4},
        HeaderCase{"Empty", Bytes{}, 0}, HeaderCase{"ShorterThanAStartCode", Bytes{0, 0, 1}, 0},
        HeaderCase{"NoStartCodes", Bytes(64, 0xAB), 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(StreamHeaderEndLimits, OnlyH264IsScanned) {
    const Bytes frame = Cat({kSps, kPps, kIdr});
    EXPECT_EQ(Scan(frame, kH264), kSpsPps);
    // 28 was H.264's id in libavcodec 55; in the FFmpeg built against it names another codec.
    for (int other : {int(AV_CODEC_ID_NONE), int(AV_CODEC_ID_MPEG4), int(AV_CODEC_ID_HEVC), kH264 + 1, 28}) {
        if (other != kH264) {
            EXPECT_EQ(Scan(frame, other), 0) << "codec id " << other;
        }
    }
}

TEST(StreamHeaderEndLimits, NegativeSizeGivesZeroWithoutReading) {
    EXPECT_EQ(FindStreamHeaderEnd(nullptr, -1, kH264), 0);
    EXPECT_EQ(FindStreamHeaderEnd(nullptr, 0, kH264), 0);
}

// The bytes after `size` would end the header; a scan that looked at them would return their offset.
TEST(StreamHeaderEndLimits, BytesPastSizeDoNotCount) {
    const Bytes frame = Cat({kSps, kPps, kIdr});
    for (int size = 0; size < kSpsPps + 5; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(FindStreamHeaderEnd(frame.data(), size, kH264), 0);
    }
    EXPECT_EQ(FindStreamHeaderEnd(frame.data(), kSpsPps + 5, kH264), kSpsPps);
}

}  // namespace
