/*
 * Makes the pattern's signals: DrawPicture fills a yuv420p frame for a picture index, ToneSample
 * gives one sample of sound by its index, and CoversWholeSecond picks which pictures flash.
 */
#include "PatternSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace recording::detail {
namespace {

// Y, U, V of white, yellow, cyan, green, magenta, red, blue, black (BT.601, limited range).
constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

}  // namespace

void DrawPicture(AVFrame* picture, int64_t index, bool flash) {
    const int w = picture->width;
    const int h = picture->height;
    // The square's side is a quarter of the shorter edge, at least 2. Like the square's position,
    // it is kept even by clearing the lowest bit. The square moves 4 pixels a picture and wraps
    // over w - side.
    const int side = std::max(2, std::min(w, h) / 4) & ~1;
    const int squareX = static_cast<int>((index * 4) % std::max(1, w - side)) & ~1;
    const int squareY = (h - side) / 2 & ~1;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
        for (int x = 0; x < w; ++x) {
            const bool inSquare = x >= squareX && x < squareX + side && y >= squareY && y < squareY + side;
            // x * 8 / w picks one of eight bars across the width; the square darkens only luma.
            row[x] = flash ? 235 : inSquare ? 16 : kBars[x * 8 / w][0];
        }
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* row = picture->data[plane] + static_cast<ptrdiff_t>(y) * picture->linesize[plane];
            for (int x = 0; x < w / 2; ++x) {
                // Chroma has half the columns, so x * 2 maps back to the luma column of its bar.
                row[x] = flash ? 128 : kBars[x * 2 * 8 / w][plane];
            }
        }
    }
}

int16_t ToneSample(int64_t n, bool beeps) {
    const double t = static_cast<double>(n) / 8000.0;
    if (!beeps) {
        return static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * t)));
    }
    if (n % 8000 >= 800) {
        return 0;
    }
    return static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
}

bool CoversWholeSecond(int64_t i, double leadMs, double rate) {
    // Second s is covered when i * 1000 <= (s * 1000 - leadMs) * rate < (i + 1) * 1000: exact for whole and
    // half rates. The division only picks the candidates.
    const double start = static_cast<double>(i) * 1000.0;
    const auto near = static_cast<int64_t>(std::floor((start / rate + leadMs) / 1000.0));
    // At 30 fps with no lead, picture 30 starts at 1000 ms: near is 1, and second 1 gives exactly
    // 30000, inside [30000, 31000), so it flashes. For picture 29 the same second gives 30000,
    // outside [29000, 30000).
    for (int64_t s = near - 1; s <= near + 1; ++s) {
        const double at = (static_cast<double>(s) * 1000.0 - leadMs) * rate;
        if (at >= start && at < start + 1000.0) {
            return true;
        }
    }
    return false;
}

}  // namespace recording::detail
