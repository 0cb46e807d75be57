// G.711 A-law encoding of the playback library's 16-bit PCM, one byte per sample.
#pragma once

#include <cstdint>

#include "MivraSDK.h"

// The A-law byte of one sample. Negative samples take the plain negation as magnitude (-16 encodes like 16
// with the sign bit), unlike the one's complement of the G.711 reference: the output must match the
// recorder software's bytes, not the reference's.
std::uint8_t EncodeALawSample(std::int16_t sample);

// The number of bytes EncodeALawFrame makes of the frame when the buffer is large enough: one a sample; 0 for
// no frame, a frame that is not audio or has no samples.
std::uint32_t ALawFrameSize(const DecodedFrame* frame);

// Encodes the PCM of one decoded audio frame into buf and returns the number of bytes written: 0 for no
// buffer, no frame, a frame that is not audio or has no samples. Never writes more than bufSize bytes and
// never reads past the frame's PCM bytes.
int EncodeALawFrame(std::uint8_t* buf, int bufSize, const DecodedFrame* frame);
