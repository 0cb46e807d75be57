#include "ALawEncoder.h"

#include <algorithm>

std::uint8_t EncodeALawSample(std::int16_t sample) {
    std::uint8_t sign = 0;
    int magnitude = sample;
    if (sample < 0) {
        sign = 0x80;
        magnitude = -magnitude;  // -32768 gives 32768, which the clip below brings back in range
    }
    // 32635 is the largest magnitude whose rounding stays inside segment 7.
    magnitude = std::min(magnitude, 32635);

    int segment = 0;
    for (int bit = 14; bit >= 8; --bit) {
        if (magnitude & (1 << bit)) {
            segment = bit - 7;
            break;
        }
    }
    const int shift = segment <= 1 ? 4 : segment + 3;
    const int mantissa = (magnitude >> shift) & 0x0F;
    return static_cast<std::uint8_t>((sign | (segment << 4) | mantissa) ^ 0xD5);
}

std::uint32_t ALawFrameSize(const DecodedFrame* frame) {
    if (frame == nullptr || frame->frameInfo == nullptr || frame->frameInfo->type != FRAME_TYPE_AUDIO ||
        frame->pcm == nullptr) {
        return 0;
    }
    // A sample narrower than 16 bits would make the count cover more 16-bit values than the PCM holds.
    const unsigned sampleWidth = unsigned{frame->channels} * frame->bitsPerSample / 8;
    if (sampleWidth < 2) {
        return 0;
    }
    return static_cast<std::uint32_t>(frame->pcmBytes) / sampleWidth;
}

int EncodeALawFrame(std::uint8_t* buf, int bufSize, const DecodedFrame* frame) {
    if (buf == nullptr || bufSize <= 0) {
        return 0;
    }
    const std::uint32_t count = ALawFrameSize(frame);
    const int written = static_cast<int>(std::min<std::uint32_t>(count, static_cast<std::uint32_t>(bufSize)));
    for (int i = 0; i < written; ++i) {
        buf[i] = EncodeALawSample(frame->pcm[i]);
    }
    return written;
}
