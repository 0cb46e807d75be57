// H.264 without B-frames, copied packet by packet as Annex B with the parameter sets in every key frame.
#pragma once

#include "MediaStream.h"

namespace recording::detail {

class VideoCopy : public MediaStream {
  public:
    VideoCopy(const AVStream* stream, int64_t originMs);
    void Add(AVPacket* packet) override;

  private:
    AvBsfPtr m_bsf;
    AvPacketPtr m_out;
    int64_t m_originMs;
    uint16_t m_width;
    uint16_t m_height;
    std::vector<uint8_t> m_parameterSets;  // the latest seen, for key frames that carry none
};

}  // namespace recording::detail
