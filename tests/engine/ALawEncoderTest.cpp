/*
 * Checks the A-law encoder sample by sample, against expected bytes and sign symmetry, then frame
 * by frame. AudioFrame builds a one-channel, 16-bit DecodedFrame over its own sample vector.
 * Buffers prefilled with a marker byte show exactly which bytes EncodeALawFrame wrote, and that
 * rejected frames write none.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ALawEncoder.h"

namespace {

TEST(ALawEncoder, SamplesGiveTheRecorderSoftwaresBytes) {
    struct Case {
        std::int16_t sample;
        std::uint8_t byte;
    };
    // The pairs cover zero, ±1, the edges of low segments and both ends of the range; 32635 and
    // 32767 give the same byte, as do -32767 and -32768.
    const Case cases[] = {
        {0, 0xD5},     {1, 0xD5},     {-1, 0x55},     {16, 0xD4},     {-16, 0x54},
        {-32, 0x57},   {255, 0xDA},   {256, 0xC5},    {1000, 0xFA},   {-1000, 0x7A},
        {32635, 0xAA}, {32767, 0xAA}, {-32767, 0x2A}, {-32768, 0x2A},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeALawSample(c.sample), c.byte) << "sample " << c.sample;
    }
}

// The magnitude of a negative sample is its plain negation, so -m and m differ only in the sign bit over the
// whole range (the G.711 reference's one's complement would break this for 127 values such as -16).
TEST(ALawEncoder, NegativeSampleIsThePositiveWithTheSignBitCleared) {
    // ASSERT stops at the first magnitude where negating and flipping bit 7 disagree, so one
    // failure reports one value instead of thousands.
    for (int m = 1; m <= 32767; ++m) {
        const auto positive = EncodeALawSample(static_cast<std::int16_t>(m));
        const auto negative = EncodeALawSample(static_cast<std::int16_t>(-m));
        ASSERT_EQ(negative, positive ^ 0x80) << "magnitude " << m;
    }
}

struct AudioFrame {
    FrameInfo info{};
    DecodedFrame frame{};
    std::vector<std::int16_t> pcm;

    // frame.pcm points into pcm, so the object must outlive every use of frame; pcmBytes counts
    // two bytes per sample, so 160 samples give 320.
    explicit AudioFrame(std::vector<std::int16_t> samples, int type = FRAME_TYPE_AUDIO)
        : pcm(std::move(samples)) {
        info.type = type;
        frame.frameInfo = &info;
        frame.channels = 1;
        frame.bitsPerSample = 16;
        frame.pcm = pcm.data();
        frame.pcmBytes = static_cast<std::int32_t>(pcm.size() * 2);
    }
};

constexpr std::uint8_t kUntouched = 0xEE;

TEST(ALawEncoder, FrameEncodesEverySampleInOrder) {
    std::vector<std::int16_t> samples(160);
    for (int i = 0; i < 160; ++i) {
        // i from 0 to 159 runs from -32768 up to 159*409-32768 = 32263, in steps of 409.
        samples[i] = static_cast<std::int16_t>(i * 409 - 32768);  // across every segment, both signs
    }
    AudioFrame audio(samples);
    std::vector<std::uint8_t> buf(1000, kUntouched);

    ASSERT_EQ(EncodeALawFrame(buf.data(), static_cast<int>(buf.size()), &audio.frame), 160);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(buf[i], EncodeALawSample(samples[i])) << "sample " << i;
    }
    // The byte right after the 160th sample keeps the marker, so nothing past the sample count is
    // written.
    EXPECT_EQ(buf[160], kUntouched);
}

TEST(ALawEncoder, FramesWithNothingToEncodeWriteNothing) {
    AudioFrame audio({100, -100, 200});
    AudioFrame video({100, -100, 200}, FRAME_TYPE_KEY);
    AudioFrame empty(std::vector<std::int16_t>{});
    AudioFrame noInfo({100});
    // The type and samples are present, but there is no FrameInfo to read the type from.
    noInfo.frame.frameInfo = nullptr;
    std::array<std::uint8_t, 8> buf;

    struct Case {
        const char* name;
        std::uint8_t* buf;
        int bufSize;
        const DecodedFrame* frame;
    };
    const Case cases[] = {
        {"null buffer", nullptr, 8, &audio.frame},     {"buffer size 0", buf.data(), 0, &audio.frame},
        {"null frame", buf.data(), 8, nullptr},        {"video frame", buf.data(), 8, &video.frame},
        {"no PCM bytes", buf.data(), 8, &empty.frame}, {"no frame record", buf.data(), 8, &noInfo.frame},
    };
    for (const Case& c : cases) {
        buf.fill(kUntouched);
        EXPECT_EQ(EncodeALawFrame(c.buf, c.bufSize, c.frame), 0) << c.name;
        for (std::uint8_t b : buf) {
            ASSERT_EQ(b, kUntouched) << c.name;
        }
    }
}

TEST(ALawEncoder, FrameLargerThanTheBufferFillsItAndStops) {
    AudioFrame audio(std::vector<std::int16_t>(100, 1000));
    std::vector<std::uint8_t> buf(64, kUntouched);

    // Only 40 of the 64 bytes are offered, so 40 of the 100 samples are encoded and byte 40 keeps
    // the marker.
    EXPECT_EQ(EncodeALawFrame(buf.data(), 40, &audio.frame), 40);
    EXPECT_EQ(buf[39], EncodeALawSample(1000));
    EXPECT_EQ(buf[40], kUntouched);
}

// A sample narrower than 16 bits would count more 16-bit values than the PCM holds; under AddressSanitizer a
// read past the one PCM byte would show.
TEST(ALawEncoder, SamplesNarrowerThanSixteenBitsReadNothing) {
    for (std::uint16_t bits : {0, 8}) {
        auto pcm = std::make_unique<std::int16_t[]>(1);
        FrameInfo info{};
        info.type = FRAME_TYPE_AUDIO;
        DecodedFrame frame{};
        frame.frameInfo = &info;
        frame.channels = 1;
        frame.bitsPerSample = bits;
        frame.pcm = pcm.get();
        // Two PCM bytes at 0 or 8 bits per sample: the encoder must return 0 rather than treat
        // them as samples.
        frame.pcmBytes = 2;
        std::array<std::uint8_t, 8> buf;
        buf.fill(kUntouched);
        EXPECT_EQ(EncodeALawFrame(buf.data(), 8, &frame), 0) << bits << " bits";
        EXPECT_EQ(buf[0], kUntouched);
    }
}

}  // namespace
