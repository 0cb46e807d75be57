#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace recording::detail {

// Copies the top-left part of a decoded 8-bit planar YUV or grey picture that fits into the yuv420p picture
// dst, averaging chroma rows or columns where the source has more. Throws std::runtime_error for other
// pixel formats (the build has no general scaler).
void CopyToYuv420p(const AVFrame* src, AVFrame* dst);

}  // namespace recording::detail
