/*
 * Helpers for the media stream classes: converting stream timestamps to recording milliseconds,
 * and opening a decoder from a stream's parameters.
 */
#include "MediaStream.h"

#include <stdexcept>
#include <string>

namespace recording::detail {

int32_t ToMs(int64_t ts, AVRational tb, int64_t originMs) {
    // A ts of 90000 in 1/90000 is 1000 ms; with originMs 200 the result is 800, cut to 32 bits.
    return static_cast<int32_t>(av_rescale_q(ts, tb, {1, 1000}) - originMs);
}

AvCodecContextPtr OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw std::runtime_error(std::string("FFmpeg has no decoder for ") +
                                 avcodec_get_name(stream->codecpar->codec_id));
    }
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        throw std::bad_alloc();
    }
    Check(avcodec_parameters_to_context(ctx.get(), stream->codecpar), "decoder parameters");
    ctx->pkt_timebase = stream->time_base;
    Check(avcodec_open2(ctx.get(), codec, nullptr), "decoder");
    return ctx;
}

}  // namespace recording::detail
