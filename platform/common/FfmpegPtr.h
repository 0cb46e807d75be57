// Ownership of FFmpeg's objects, each freed by its library's own function: for the engine's writers, the
// playback library's decoders and the recording writer alike.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// A deleter for FFmpeg's free functions that take the address of the pointer (and null it).
template <typename T, void (*Free)(T**)>
struct AvFreeAddress {
    void operator()(T* p) const noexcept { Free(&p); }
};

// An output context: frees it with its streams only. Closing the output file (avio_closep) is the writer's
// own, explicit step before this, because it must happen after the trailer and its result matters.
struct AvFormatContextFree {
    void operator()(AVFormatContext* ctx) const noexcept { avformat_free_context(ctx); }
};
using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatContextFree>;

// An input context that avformat_open_input opened: closes its file too.
using AvInputPtr = std::unique_ptr<AVFormatContext, AvFreeAddress<AVFormatContext, avformat_close_input>>;

using AvCodecContextPtr =
    std::unique_ptr<AVCodecContext, AvFreeAddress<AVCodecContext, avcodec_free_context>>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFreeAddress<AVFrame, av_frame_free>>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvFreeAddress<AVPacket, av_packet_free>>;
using AvBsfPtr = std::unique_ptr<AVBSFContext, AvFreeAddress<AVBSFContext, av_bsf_free>>;
using SwrContextPtr = std::unique_ptr<SwrContext, AvFreeAddress<SwrContext, swr_free>>;
