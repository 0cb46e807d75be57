/*
 * Encodes 16-bit 8000 Hz mono samples into audio record bytes. Code 1 is written directly as
 * little-endian PCM, while codes 2 and 3 go through a libavcodec G.711 context that is opened once
 * in the constructor and reused by every Encode call. Any other code throws at construction, so
 * Encode never meets an unknown code.
 */
#include "AudioEncoder.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace recording::detail {

AudioEncoder::AudioEncoder(int audioCodec) : m_codec(audioCodec) {
    // PCM needs no codec context; m_ctx stays null, and Encode tests that to pick the PCM path.
    if (audioCodec == 1) {
        return;
    }
    if (audioCodec != 2 && audioCodec != 3) {
        throw std::invalid_argument("unknown audio codec code " + std::to_string(audioCodec));
    }
    const AVCodec* codec =
        avcodec_find_encoder(audioCodec == 3 ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW);
    if (!codec) {
        throw std::runtime_error("FFmpeg has no G.711 encoder");
    }
    m_ctx.reset(avcodec_alloc_context3(codec));
    if (!m_ctx) {
        throw std::bad_alloc();
    }
    m_ctx->sample_rate = 8000;
    m_ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    m_ctx->time_base = {1, 8000};
    av_channel_layout_default(&m_ctx->ch_layout, 1);
    Check(avcodec_open2(m_ctx.get(), codec, nullptr), "G.711 encoder");
    m_frame = AllocFrame();
    m_packet = AllocPacket();
}

std::vector<uint8_t> AudioEncoder::Encode(const int16_t* samples, int count) {
    if (!m_ctx) {
        // Two bytes per sample, low byte first on any host: -2 (0xFFFE) becomes FE FF.
        std::vector<uint8_t> pcm(static_cast<size_t>(count) * 2);
        for (int i = 0; i < count; ++i) {
            const auto s = static_cast<uint16_t>(samples[i]);
            pcm[2 * i] = static_cast<uint8_t>(s);
            pcm[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
        return pcm;
    }
    // The frame is reset on each call so that av_frame_get_buffer gives a buffer sized for this
    // count.
    av_frame_unref(m_frame.get());
    m_frame->format = AV_SAMPLE_FMT_S16;
    m_frame->sample_rate = 8000;
    m_frame->nb_samples = count;
    Check(av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout), "audio frame");
    Check(av_frame_get_buffer(m_frame.get(), 0), "audio frame");
    std::memcpy(m_frame->data[0], samples, static_cast<size_t>(count) * 2);
    Check(avcodec_send_frame(m_ctx.get(), m_frame.get()), "G.711 encoder");
    std::vector<uint8_t> out;
    // The G.711 encoders have no delay: every frame sent comes back as one packet.
    while (avcodec_receive_packet(m_ctx.get(), m_packet.get()) >= 0) {
        out.insert(out.end(), m_packet->data, m_packet->data + m_packet->size);
        av_packet_unref(m_packet.get());
    }
    return out;
}

}  // namespace recording::detail
