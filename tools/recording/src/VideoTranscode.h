// Video that cannot be copied, decoded and encoded again with libx264: a key frame every second of
// pictures, no B-frames, each picture keeping its input timestamp.
#pragma once

#include <memory>

#include "MediaStream.h"
#include "VideoEncoder.h"

namespace recording::detail {

class VideoTranscode : public MediaStream {
  public:
    VideoTranscode(const AVStream* stream, int64_t originMs);
    void Add(AVPacket* packet) override;

  private:
    void Encode(AVFrame* decoded);
    void Take(std::vector<EncodedPicture> packets);

    AvCodecContextPtr m_decoder;
    AvFramePtr m_decoded;
    std::unique_ptr<VideoEncoder> m_encoder;  // made at the first picture, when its size is known
    AvFramePtr m_picture;
    AVRational m_timeBase;
    int64_t m_originMs;
    double m_frameRate;
    int m_gop;
    int64_t m_pictures = 0;
    int32_t m_lastMs = 0;
};

}  // namespace recording::detail
