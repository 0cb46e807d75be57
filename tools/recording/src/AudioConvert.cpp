/*
 * Turns one input audio stream's packets into audio records. Each packet goes through the decoder,
 * each decoded frame goes through a resampler to 8000 Hz mono 16-bit, and the samples gather in
 * m_pending until Emit cuts them into records of m_recordSamples and encodes them. A null packet
 * flushes: the decoder drains, the resampler gives up the samples it holds, and Emit writes the
 * remainder as a shorter last record.
 */
#include "AudioConvert.h"

#include <algorithm>

namespace recording::detail {

AudioConvert::AudioConvert(const AVStream* stream, int64_t originMs, int audioCodec, int recordSamples)
    : m_decoder(OpenDecoder(stream)),
      m_decoded(AllocFrame()),
      m_encoder(audioCodec),
      m_timeBase(stream->time_base),
      m_originMs(originMs),
      m_codec(audioCodec),
      m_recordSamples(recordSamples) {}

void AudioConvert::Add(AVPacket* packet) {
    const int sent = avcodec_send_packet(m_decoder.get(), packet);
    // A damaged packet (INVALIDDATA) or a send after the flush (EOF) is passed over; any other
    // error throws, and the receive loop still drains what was decoded.
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) {
        Check(sent, "audio decoder");
    }
    for (;;) {
        const int got = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            break;
        }
        Check(got, "audio decoder");
        Resample(m_decoded.get());
        av_frame_unref(m_decoded.get());
    }
    // The resampler is flushed only if it was ever made, that is if at least one frame decoded.
    if (!packet && m_swr) {
        Resample(nullptr);
    }
    Emit(!packet);
}

void AudioConvert::Resample(AVFrame* decoded) {
    if (!m_swr) {
        // A flush before any decoded frame has nothing to drain and no layout to build a resampler
        // from.
        if (!decoded) {
            return;
        }
        SwrContext* swr = nullptr;
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        Check(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 8000, &decoded->ch_layout,
                                  static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0,
                                  nullptr),
              "resampler");
        m_swr.reset(swr);
        Check(swr_init(m_swr.get()), "resampler");
        const int64_t ts =
            decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        // The first timestamp is taken only here, once; later frames' timestamps are ignored and
        // records count samples instead.
        m_firstMs = ts != AV_NOPTS_VALUE ? ToMs(ts, m_timeBase, m_originMs) : 0;
    }
    const int inCount = decoded ? decoded->nb_samples : 0;
    // This is an upper bound: the buffer grows by room, then shrinks to the count actually made.
    const int room = swr_get_out_samples(m_swr.get(), inCount);
    if (room <= 0) {
        return;
    }
    const size_t old = m_pending.size();
    m_pending.resize(old + static_cast<size_t>(room));
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + old);
    const int made =
        Check(swr_convert(m_swr.get(), &out, room,
                          decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, inCount),
              "resampler");
    m_pending.resize(old + static_cast<size_t>(made));
}

void AudioConvert::Emit(bool all) {
    size_t used = 0;
    // Example with 320-sample records: 700 pending gives two records and keeps 60, unless all is
    // set, when the 60 become a third, shorter record.
    while (m_pending.size() - used >= static_cast<size_t>(m_recordSamples) ||
           (all && used < m_pending.size())) {
        const int count =
            static_cast<int>(std::min(m_pending.size() - used, static_cast<size_t>(m_recordSamples)));
        Frame frame;
        frame.type = 1;
        frame.codec = m_codec;
        // At 8 samples per ms, 640 samples already emitted put this record at m_firstMs + 80.
        frame.timestamp = static_cast<int32_t>(m_firstMs + m_emitted * 1000 / 8000);
        frame.data = m_encoder.Encode(m_pending.data() + used, count);
        m_frames.push_back(std::move(frame));
        used += static_cast<size_t>(count);
        m_emitted += count;
    }
    // The consumed samples are erased once after the loop, not per record, to avoid repeated
    // shifting.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(used));
}

}  // namespace recording::detail
