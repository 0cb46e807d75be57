// Ownership of the FFmpeg objects that the container writers use, each freed by the library's own function.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// Frees the context with its streams only. Closing the output file (avio_closep) is the writer's own,
// explicit step before this, because it must happen after the trailer and its result matters.
struct AvFormatContextFree {
    void operator()(AVFormatContext* ctx) const noexcept { avformat_free_context(ctx); }
};
using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatContextFree>;

struct AvCodecContextFree {
    void operator()(AVCodecContext* ctx) const noexcept { avcodec_free_context(&ctx); }
};
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;

struct AvFrameFree {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

struct AvPacketFree {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;

struct SwrContextFree {
    void operator()(SwrContext* ctx) const noexcept { swr_free(&ctx); }
};
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;
