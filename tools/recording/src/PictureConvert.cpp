/*
 * Brings a decoded picture to yuv420p by hand. Luma is copied row by row over dst's size. Each
 * chroma sample is the rounded average of a 2x2, 2x1 or 1x1 block of source chroma, chosen by the
 * source format's shifts. Grey pictures get neutral chroma.
 */
#include "PictureConvert.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace recording::detail {
namespace {

const uint8_t* Row(const AVFrame* f, int plane, int y) {
    return f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
}

uint8_t* Row(AVFrame* f, int plane, int y) {
    return f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
}

}  // namespace

void CopyToYuv420p(const AVFrame* src, AVFrame* dst) {
    int xShift = 0;  // source chroma columns per destination chroma column, as a power of two
    int yShift = 0;
    bool grey = false;
    switch (src->format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            break;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            yShift = 1;
            break;
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            xShift = 1;
            yShift = 1;
            break;
        case AV_PIX_FMT_GRAY8:
            grey = true;
            break;
        default:
            throw std::runtime_error(std::string("cannot convert decoded pictures of pixel format ") +
                                     av_get_pix_fmt_name(static_cast<AVPixelFormat>(src->format)));
    }
    // Only dst's width and height are read from src, so src must be at least that large.
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t* in = Row(src, 0, y);
        std::copy(in, in + dst->width, Row(dst, 0, y));
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < dst->height / 2; ++y) {
            uint8_t* out = Row(dst, plane, y);
            for (int x = 0; x < dst->width / 2; ++x) {
                if (grey) {
                    out[x] = 128;
                    continue;
                }
                // A shift of 0 makes sx2 equal sx, so the same sample counts twice and sum / 4
                // still averages. For 4:2:2, rows of 100 and 103 give (200 + 206 + 2) / 4 = 102.
                const int sx = x << xShift;
                const int sy = y << yShift;
                const int sx2 = sx + xShift;  // the same column when there is nothing to average
                const int sy2 = sy + yShift;
                const int sum = Row(src, plane, sy)[sx] + Row(src, plane, sy)[sx2] +
                                Row(src, plane, sy2)[sx] + Row(src, plane, sy2)[sx2];
                out[x] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
}

}  // namespace recording::detail
