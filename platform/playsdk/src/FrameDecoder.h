// The decoded mode's record for each frame: the frame with its compressed bytes, and its PCM samples or
// its YV12 picture. One record is reused for every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "MivraSDK.h"
#include "VideoDecoder.h"

namespace mivra {

class FrameDecoder {
  public:
    // The record for one frame, valid until the next call; it points at info's data.
    const DecodedFrame* Decode(const FrameInfo& info);
    void Drain() { m_video.Drain(); }
    void Reset() { m_video.Reset(); }

  private:
    VideoDecoder m_video;
    std::vector<int16_t> m_pcm;
    FrameInfo m_info{};
    DecodedFrame m_frame{};
};

// The frame record, with PCM for audio, that probe mode hands out (no picture: the probe only reads).
// It owns copies of everything it points at, so it outlives the reader's buffer.
class ProbeFrame {
  public:
    explicit ProbeFrame(const FrameInfo& info);
    ProbeFrame(const ProbeFrame&) = delete;
    ProbeFrame& operator=(const ProbeFrame&) = delete;

    DecodedFrame* Get() { return &m_frame; }

  private:
    std::vector<uint8_t> m_data;
    std::vector<int16_t> m_pcm;
    FrameInfo m_info{};
    DecodedFrame m_frame{};
};

}  // namespace mivra
