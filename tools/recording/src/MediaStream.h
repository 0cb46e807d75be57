// One stream of a media file on its way into recording frames.
#pragma once

#include <cstdint>
#include <vector>

#include "AvPtr.h"
#include "recording/Recording.h"

namespace recording::detail {

class MediaStream {
  public:
    virtual ~MediaStream() = default;

    // Takes the stream's next packet; null at the end of the input, to drain what is held back.
    virtual void Add(AVPacket* packet) = 0;

    // The frames made so far, in timestamp order.
    std::vector<Frame>& Frames() { return m_frames; }

  protected:
    std::vector<Frame> m_frames;
};

// The milliseconds of ts in tb, counted from originMs.
int32_t ToMs(int64_t ts, AVRational tb, int64_t originMs);

AvCodecContextPtr OpenDecoder(const AVStream* stream);

}  // namespace recording::detail
