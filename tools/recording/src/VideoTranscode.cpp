/*
 * Decodes a video stream and encodes it again with libx264, through a VideoEncoder with a
 * millisecond time base. The encoder is made at the first decoded picture, once the size is known,
 * and every later picture must have the same size. Each picture's timestamp, in milliseconds from
 * originMs, becomes its pts. Every m_gop-th picture is forced to be a key frame. A null packet
 * drains the decoder first and then the encoder.
 */
#include "VideoTranscode.h"

#include <cmath>
#include <stdexcept>

#include "PictureConvert.h"

namespace recording::detail {

VideoTranscode::VideoTranscode(const AVStream* stream, int64_t originMs)
    : m_decoder(OpenDecoder(stream)),
      m_decoded(AllocFrame()),
      m_timeBase(stream->time_base),
      m_originMs(originMs) {
    // The average rate is used when known, then r_frame_rate, and 25 when neither is usable.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    // About one key frame a second: 29.97 gives a gop of 30, and a rate below 0.5 still gives 1.
    m_gop = std::max(1, static_cast<int>(std::lround(m_frameRate)));
}

void VideoTranscode::Add(AVPacket* packet) {
    const int sent = avcodec_send_packet(m_decoder.get(), packet);
    // A damaged packet loses its picture, not the whole input.
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) {
        Check(sent, "video decoder");
    }
    for (;;) {
        const int got = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            break;
        }
        Check(got, "video decoder");
        Encode(m_decoded.get());
        av_frame_unref(m_decoded.get());
    }
    // The encoder is drained only after the loop above has taken every picture left in the
    // decoder.
    if (!packet && m_encoder) {
        Take(m_encoder->Encode(nullptr, false));
    }
}

void VideoTranscode::Encode(AVFrame* decoded) {
    // libx264 takes only even sizes; an odd last row or column is left out.
    const int width = decoded->width & ~1;
    const int height = decoded->height & ~1;
    if (!m_encoder) {
        m_encoder = std::make_unique<VideoEncoder>(VideoEncoder::Kind::H264, width, height,
                                                   AVRational{1, 1000}, m_frameRate, m_gop);
        m_picture = m_encoder->NewPicture();
    } else if (width != m_picture->width || height != m_picture->height) {
        throw std::runtime_error("the input's picture size changes");
    }
    Check(av_frame_make_writable(m_picture.get()), "picture buffer");
    CopyToYuv420p(decoded, m_picture.get());
    const int64_t ts =
        decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    // The encoder needs rising times; a picture without one follows the last.
    const int32_t ms = ts != AV_NOPTS_VALUE ? ToMs(ts, m_timeBase, m_originMs) : m_lastMs + 1;
    m_lastMs = ms;
    m_picture->pts = ms;
    // The counter starts at 0, so pictures 0, m_gop, 2·m_gop and so on are forced to be key
    // frames.
    Take(m_encoder->Encode(m_picture.get(), m_pictures++ % m_gop == 0));
}

void VideoTranscode::Take(std::vector<EncodedPicture> packets) {
    for (EncodedPicture& packet : packets) {
        Frame frame;
        frame.type = packet.key ? 2 : 3;
        frame.codec = 3;
        // m_picture exists here, because packets only come from an encoder made together with it.
        frame.width = static_cast<uint16_t>(m_picture->width);
        frame.height = static_cast<uint16_t>(m_picture->height);
        // The encoder's time base is 1/1000, so pts is already in milliseconds.
        frame.timestamp = static_cast<int32_t>(packet.pts);
        frame.data = std::move(packet.data);
        m_frames.push_back(std::move(frame));
    }
}

}  // namespace recording::detail
