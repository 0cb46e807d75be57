// bench-long-recording HOURS OUTPUT [--audio-last]: a recording of HOURS hours at 25 pictures a second
// (64x48, a key frame every second) with A-law sound in 320-sample records, made by encoding one minute and
// writing it again and again on the clock: far faster than encoding millions of pictures, and only that
// minute in memory. With --audio-last every audio record is stored after all the pictures.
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
                  bool video, bool audio) {
    recording::Frame moved;
    for (long m = 0; m < minutes; ++m) {
        for (const recording::Frame& f : minute.frames) {
            if ((f.isVideo() && video) || (f.type == 1 && audio)) {
                moved = f;
                moved.timestamp = static_cast<int32_t>(f.timestamp + m * kMinuteMs);
                out.Write(moved);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool audioLast = argc == 4 && std::strcmp(argv[3], "--audio-last") == 0;
    const double hours = argc >= 3 ? std::atof(argv[1]) : 0;
    // The clock is 32 bits of ms: 596 hours at most.
    if ((argc != 3 && !audioLast) || !(hours > 0 && hours <= 500)) {
        std::fprintf(stderr, "usage: bench-long-recording HOURS OUTPUT [--audio-last]  (0 < HOURS <= 500)\n");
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
        const long minutes = std::lround(hours * 60);
        recording::RecordingWriter out(argv[2], minute.frameRate);
        if (audioLast) {
            WriteMinutes(out, minute, minutes, true, false);
            WriteMinutes(out, minute, minutes, false, true);
        } else {
            WriteMinutes(out, minute, minutes, true, true);
        }
        out.Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-long-recording: %s\n", e.what());
        return 1;
    }
    return 0;
}
