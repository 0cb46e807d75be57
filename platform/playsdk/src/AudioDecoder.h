// Turns an audio record's payload into 16-bit 8000 Hz mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mivra {

// Codes 3 (G.711 A-law) and 2 (mu-law) give one sample a byte; code 1 (16-bit little-endian PCM) one
// sample per two bytes, an odd last byte dropped. Any other code gives no samples: the caller still gets
// the frame with its compressed bytes.
void DecodeAudio(int codec, std::span<const uint8_t> payload, std::vector<int16_t>& pcm);

}  // namespace mivra
