// bench-long-recording HOURS OUTPUT [--pause MS] [--audio-last]: a recording of HOURS hours at 25 pictures
// a second (64x48, a key frame every second) with A-law sound in 320-sample records, made by encoding one
// minute and writing it again and again on the clock: far faster than encoding millions of pictures, and only
// that minute in memory. With --pause the recorder stops for MS ms after each minute (neither stream); with
// --audio-last every audio record is stored after all the pictures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "recording/Recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kMinuteMs = 60'000;

// Writes the minute's frames of one kind (video or audio), `minutes` times, each copy a minute later.
void WriteMinutes(recording::RecordingWriter& out, const recording::Recording& minute, long minutes,
                  long pauseMs, bool video, bool audio) {
    recording::Frame moved;
    for (long m = 0; m < minutes; ++m) {
        for (const recording::Frame& f : minute.frames) {
            if ((f.isVideo() && video) || (f.type == 1 && audio)) {
                moved = f;
                moved.timestamp = static_cast<int32_t>(f.timestamp + m * (kMinuteMs + pauseMs));
                out.Write(moved);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool audioLast = false;
    long pauseMs = 0;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--audio-last") == 0) {
            audioLast = true;
        } else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
            pauseMs = std::atol(argv[++i]);
        } else {
            usage = true;
        }
    }
    const double hours = argc >= 3 ? std::atof(argv[1]) : 0;
    // The clock is 32 bits of ms: 596 hours at most.
    if (usage || !(hours > 0 && hours <= 500) || pauseMs < 0 || pauseMs > 3'600'000) {
        std::fprintf(stderr,
                     "usage: bench-long-recording HOURS OUTPUT [--pause MS] [--audio-last]\n"
                     "  0 < HOURS <= 500 (with the pauses), MS up to an hour\n");
        return 2;
    }
    // The encoder's statistics are noise here; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    try {
        recording::PatternOptions opt;
        opt.width = 64;
        opt.height = 48;
        opt.seconds = 60;
        opt.gop = 25;
        const recording::Recording minute = recording::MakePattern(opt);
        const long minutes = std::lround(hours * 3'600'000 / (kMinuteMs + static_cast<double>(pauseMs)));
        recording::RecordingWriter out(argv[2], minute.frameRate);
        if (audioLast) {
            WriteMinutes(out, minute, minutes, pauseMs, true, false);
            WriteMinutes(out, minute, minutes, pauseMs, false, true);
        } else {
            WriteMinutes(out, minute, minutes, pauseMs, true, true);
        }
        out.Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-long-recording: %s\n", e.what());
        return 1;
    }
    return 0;
}
