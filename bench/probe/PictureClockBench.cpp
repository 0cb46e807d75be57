// bench-picture-clock MINUTES: the picture clock's measure (PictureClockMeter::Measure, which the probe runs
// once at its end) of MINUTES minutes of pictures at 25 a second stamped within 10 ms and 2% of them lost,
// the clock 200 ppm fast. Prints "SECONDS": the best wall time of Measure over five runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "PictureClock.h"

int main(int argc, char** argv) {
    const double minutes = argc == 2 ? std::atof(argv[1]) : 0;
    if (!(minutes > 0 && minutes <= 60 * 24 * 20)) {
        std::fprintf(stderr, "usage: bench-picture-clock MINUTES (up to 20 days)\n");
        return 2;
    }
    PictureClockMeter meter;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> jitter(-10, 10);
    std::bernoulli_distribution lost(0.02);
    const double interval = 40.0 / 1.0002;
    const auto pictures = static_cast<std::int64_t>(minutes * 60'000 / interval);
    std::int64_t last = -1;
    for (std::int64_t n = 0; n < pictures; ++n) {
        if (n > 0 && lost(random)) {
            continue;
        }
        const std::int64_t time = std::max<std::int64_t>(
            last + 1, std::llround(static_cast<double>(n) * interval) + 1000 + jitter(random));
        meter.AddPicture(static_cast<std::int32_t>(time), time, false);
        last = time;
    }
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const PictureClock clock = meter.Measure(25.0f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (clock.IntervalMs() <= 0) {
            return 1;
        }
    }
    std::printf("%.4f\n", best);
    return 0;
}
