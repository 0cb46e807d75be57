#include "VideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mivra {
namespace {

constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;

AVCodecID CodecIdFor(int codec) {
    if (codec == VIDEO_CODEC_MPEG4) {
        return AV_CODEC_ID_MPEG4;
    }
    if (codec >= VIDEO_CODEC_H264 && codec <= VIDEO_CODEC_H264_ALT) {
        return AV_CODEC_ID_H264;
    }
    return AV_CODEC_ID_NONE;
}

// Copies `rows` rows of a plane, each output row r from source row (doubled ? r / 2 : r); what the source
// lacks (a decoded size other than the record's) stays at `fill`.
void CopyPlane(uint8_t* dst, int width, int rows, const uint8_t* src, int srcStride, int srcWidth,
               int srcRows, bool doubled, uint8_t fill) {
    const int copyWidth = std::min(width, srcWidth);
    for (int r = 0; r < rows; ++r) {
        uint8_t* out = dst + static_cast<size_t>(r) * width;
        const int srcRow = doubled ? r / 2 : r;
        if (srcRow < srcRows) {
            std::memcpy(out, src + static_cast<ptrdiff_t>(srcRow) * srcStride, copyWidth);
            std::memset(out + copyWidth, fill, width - copyWidth);
        } else {
            std::memset(out, fill, width);
        }
    }
}

}  // namespace

VideoDecoder::VideoDecoder() : m_packet(av_packet_alloc()), m_frame(av_frame_alloc()) {
    if (!m_packet || !m_frame) {
        throw std::bad_alloc();
    }
}

Picture VideoDecoder::Decode(const FrameInfo& info) {
    const bool doubled = IsHalfHeight(info.width, info.height);
    const int width = info.width;
    const int height = DeliveredHeight(info.width, info.height);
    if (width != m_width || height != m_height) {
        m_good = false;
        const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
        m_picture.resize(static_cast<size_t>(width) * height + 2 * chroma);
        // Only after the resize: when it throws, the size must still describe the buffer, or the next
        // record of the new size would skip the resize and write past the buffer's end.
        m_width = width;
        m_height = height;
    }

    bool decoded = false;
    AVCodecContext* context = DecoderFor(info.codec);
    if (context != nullptr && info.dataSize > 0) {
        // A packet without a buffer of its own: libavcodec copies the bytes into a padded buffer.
        m_packet->data = info.data;
        m_packet->size = info.dataSize;
        avcodec_send_packet(context, m_packet.get());
        m_packet->data = nullptr;
        m_packet->size = 0;
        while (avcodec_receive_frame(context, m_frame.get()) == 0) {
            decoded = (!m_picture.empty() && CopyDecoded(*m_frame, doubled)) || decoded;
            av_frame_unref(m_frame.get());
        }
    }
    if (decoded) {
        m_good = true;
    } else if (!m_good) {
        FillBlack();
    }
    return Picture{m_picture.empty() ? nullptr : m_picture.data(), width, height};
}

void VideoDecoder::Drain() {
    if (m_context) {
        avcodec_send_packet(m_context.get(), nullptr);
        while (avcodec_receive_frame(m_context.get(), m_frame.get()) == 0) {
            av_frame_unref(m_frame.get());
        }
    }
    m_context.reset();
    m_codecId = AV_CODEC_ID_NONE;
}

void VideoDecoder::Reset() {
    m_context.reset();
    m_codecId = AV_CODEC_ID_NONE;
    m_good = false;
}

AVCodecContext* VideoDecoder::DecoderFor(int codec) {
    const AVCodecID id = CodecIdFor(codec);
    if (id == m_codecId) {
        return m_context.get();
    }
    m_context.reset();
    m_codecId = id;
    const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (decoder == nullptr) {
        return nullptr;
    }
    AvCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context) {
        throw std::bad_alloc();
    }
    // Every access unit must give its picture at once, in the record that carries it: no reordering
    // delay, and no frame threads, which hold pictures back by one frame per thread.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) {
        return nullptr;
    }
    m_context = std::move(context);
    return m_context.get();
}

bool VideoDecoder::CopyDecoded(const AVFrame& frame, bool doubled) {
    if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) {
        return false;
    }
    const int chromaWidth = (m_width + 1) / 2;
    const int chromaHeight = (m_height + 1) / 2;
    const int srcChromaWidth = (frame.width + 1) / 2;
    const int srcChromaHeight = (frame.height + 1) / 2;
    uint8_t* y = m_picture.data();
    uint8_t* v = y + static_cast<size_t>(m_width) * m_height;
    uint8_t* u = v + static_cast<size_t>(chromaWidth) * chromaHeight;
    CopyPlane(y, m_width, m_height, frame.data[0], frame.linesize[0], frame.width, frame.height, doubled,
              kBlackLuma);
    CopyPlane(v, chromaWidth, chromaHeight, frame.data[2], frame.linesize[2], srcChromaWidth, srcChromaHeight,
              doubled, kBlackChroma);
    CopyPlane(u, chromaWidth, chromaHeight, frame.data[1], frame.linesize[1], srcChromaWidth, srcChromaHeight,
              doubled, kBlackChroma);
    return true;
}

void VideoDecoder::FillBlack() {
    const size_t luma = static_cast<size_t>(m_width) * m_height;
    std::fill(m_picture.begin(), m_picture.begin() + static_cast<ptrdiff_t>(luma), kBlackLuma);
    std::fill(m_picture.begin() + static_cast<ptrdiff_t>(luma), m_picture.end(), kBlackChroma);
}

}  // namespace mivra
