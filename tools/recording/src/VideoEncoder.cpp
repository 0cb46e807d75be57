/*
 * Sets up an FFmpeg video encoder, either libx264 or mpeg4, for yuv420p pictures of one fixed even
 * size. The constructor fixes the key-frame interval, turns off B-frames and runs on a single
 * thread. NewPicture hands out buffers of exactly that size to fill. Encode sends one picture, or
 * null to drain, and collects every packet the encoder then has ready, copying its bytes out so
 * m_packet can be reused.
 */
#include "VideoEncoder.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/dict.h>
}

namespace recording::detail {
namespace {

// Encoder options, freed when the encoder has taken what it knows.
struct Options {
    // Freed in the destructor, so the dictionary is released even when avcodec_open2 fails and
    // Check throws. Options the encoder did not take are left in it and freed here too.
    AVDictionary* dict = nullptr;
    ~Options() { av_dict_free(&dict); }
};

}  // namespace

VideoEncoder::VideoEncoder(Kind kind, int width, int height, AVRational timeBase, double frameRate, int gop)
    : m_packet(AllocPacket()) {
    const char* name = kind == Kind::H264 ? "libx264" : "mpeg4";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        throw std::runtime_error(std::string("FFmpeg has no ") + name + " encoder");
    }
    // yuv420p chroma planes are half the picture's width and height, so both sizes must be even.
    if (width <= 0 || height <= 0 || width % 2 || height % 2) {
        throw std::invalid_argument("the picture size must be even and positive: " + std::to_string(width) +
                                    "x" + std::to_string(height));
    }
    m_ctx.reset(avcodec_alloc_context3(codec));
    if (!m_ctx) {
        throw std::bad_alloc();
    }
    m_ctx->width = width;
    m_ctx->height = height;
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    m_ctx->time_base = timeBase;
    // Without a known rate, 25 is used. av_d2q turns 29.97 into 2997/100.
    m_ctx->framerate = av_d2q(frameRate > 0 ? frameRate : 25.0, 100000);
    m_ctx->gop_size = gop;
    // Equal minimum and maximum key intervals give a key frame every gop pictures, besides those
    // Encode forces.
    m_ctx->keyint_min = gop;
    m_ctx->max_b_frames = 0;
    // One thread keeps the output the same from run to run and machine to machine.
    m_ctx->thread_count = 1;

    Options options;
    if (kind == Kind::H264) {
        av_dict_set(&options.dict, "preset", "ultrafast", 0);
        // Parameter sets in every key frame, key frames only where asked, nothing held back.
        av_dict_set(&options.dict, "x264-params",
                    "repeat-headers=1:annexb=1:scenecut=0:rc-lookahead=0:sync-lookahead=0", 0);
    } else {
        // The mpeg4 encoder gets a fixed bit rate of one megabit per second.
        m_ctx->bit_rate = 1'000'000;
    }
    Check(avcodec_open2(m_ctx.get(), codec, &options.dict), name);
}

AvFramePtr VideoEncoder::NewPicture() const {
    AvFramePtr picture = AllocFrame();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = m_ctx->width;
    picture->height = m_ctx->height;
    Check(av_frame_get_buffer(picture.get(), 0), "picture buffer");
    return picture;
}

std::vector<EncodedPicture> VideoEncoder::Encode(AVFrame* picture, bool forceKey) {
    if (picture) {
        picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    }
    const int sent = avcodec_send_frame(m_ctx.get(), picture);
    // Sending after the encoder is drained returns EOF. That is not treated as an error, so a
    // second drain just collects nothing.
    if (sent != AVERROR_EOF) {
        Check(sent, "video encoder");
    }
    std::vector<EncodedPicture> out;
    for (;;) {
        const int got = avcodec_receive_packet(m_ctx.get(), m_packet.get());
        // EAGAIN means the encoder needs more pictures; EOF means it is fully drained.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            break;
        }
        Check(got, "video encoder");
        EncodedPicture encoded;
        encoded.pts = m_packet->pts;
        encoded.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        encoded.data.assign(m_packet->data, m_packet->data + m_packet->size);
        out.push_back(std::move(encoded));
        av_packet_unref(m_packet.get());
    }
    return out;
}

}  // namespace recording::detail
