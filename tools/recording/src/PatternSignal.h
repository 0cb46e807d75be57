// The synthetic picture and sound of a pattern recording.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace recording::detail {

// Fills a yuv420p picture: colour bars with a square that moves with the picture index, or a plain white
// picture for a flash.
void DrawPicture(AVFrame* picture, int64_t index, bool flash);

// Sample n (8000 Hz) of the sound: a steady 440 Hz tone, or with beeps a 1 kHz tone during the first
// 100 ms of every whole second and silence otherwise.
int16_t ToneSample(int64_t n, bool beeps);

// Whether picture i, shown from leadMs + i * 1000 / rate ms for one interval, covers the start of a whole
// second. Worked out without dividing by the rate, so that a second that starts exactly where a picture
// does (every 3rd picture at 30 fps) belongs to that picture, not to the one before or to none.
bool CoversWholeSecond(int64_t i, double leadMs, double rate);

}  // namespace recording::detail
