// Audio decoded, resampled to 8000 Hz mono 16-bit and cut into records of A-law or PCM. The first record
// takes the first decoded sample's timestamp; later ones count samples from there.
#pragma once

#include <memory>

#include "AudioEncoder.h"
#include "MediaStream.h"

namespace recording::detail {

class AudioConvert : public MediaStream {
  public:
    AudioConvert(const AVStream* stream, int64_t originMs, int audioCodec, int recordSamples);
    void Add(AVPacket* packet) override;

  private:
    void Resample(AVFrame* decoded);
    void Emit(bool all);

    AvCodecContextPtr m_decoder;
    AvFramePtr m_decoded;
    SwrContextPtr m_swr;  // made at the first decoded frame, which tells the input's layout
    AudioEncoder m_encoder;
    AVRational m_timeBase;
    int64_t m_originMs;
    int m_codec;
    int m_recordSamples;
    std::vector<int16_t> m_pending;
    int64_t m_firstMs = 0;
    int64_t m_emitted = 0;  // samples already in records
};

}  // namespace recording::detail
