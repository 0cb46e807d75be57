// Owning pointers for the FFmpeg objects that the recording writer uses, each freed by its library's own
// function.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace recording::detail {

struct CodecContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct InputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct BsfFree {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

FramePtr AllocFrame();
PacketPtr AllocPacket();

// Throws std::runtime_error naming what failed and FFmpeg's text for the error, when err is negative.
int Check(int err, const char* what);

}  // namespace recording::detail
