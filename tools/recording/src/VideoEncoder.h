// One video encoder of the recording writer: libx264 giving Annex B access units with the parameter sets in
// every key frame, or FFmpeg's MPEG-4 Part 2 encoder with its headers in every key frame. No B-frames and no
// look-ahead, so each picture comes out as one packet with the picture's own pts.
#pragma once

#include <cstdint>
#include <vector>

#include "AvPtr.h"

namespace recording::detail {

struct EncodedPicture {
    int64_t pts = 0;  // in the encoder's time base, as the picture carried it
    bool key = false;
    std::vector<uint8_t> data;
};

class VideoEncoder {
  public:
    enum class Kind { H264, Mpeg4 };

    VideoEncoder(Kind kind, int width, int height, AVRational timeBase, double frameRate, int gop);

    // A yuv420p picture of the encoder's size, for the caller to fill.
    AvFramePtr NewPicture() const;

    // Encodes one picture (a key frame when forceKey); null drains the encoder. Returns the packets ready.
    std::vector<EncodedPicture> Encode(AVFrame* picture, bool forceKey);

  private:
    AvCodecContextPtr m_ctx;
    AvPacketPtr m_packet;
};

}  // namespace recording::detail
