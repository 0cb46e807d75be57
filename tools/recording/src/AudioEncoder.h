// Turns 16-bit 8000 Hz mono samples into the bytes of an audio record: G.711 A-law or mu-law through
// libavcodec's encoders (a reference independent of the engine's own A-law encoder), or 16-bit
// little-endian PCM.
#pragma once

#include <cstdint>
#include <vector>

#include "AvPtr.h"

namespace recording::detail {

class AudioEncoder {
  public:
    explicit AudioEncoder(int audioCodec);  // 3 A-law, 1 PCM, 2 mu-law

    std::vector<uint8_t> Encode(const int16_t* samples, int count);

  private:
    int m_codec;
    AvCodecContextPtr m_ctx;  // none for PCM
    AvFramePtr m_frame;
    AvPacketPtr m_packet;
};

}  // namespace recording::detail
