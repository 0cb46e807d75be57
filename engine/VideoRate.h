// A recording's picture rate as a fraction, which AVI's stream header and the MPEG-4 time base state it in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// rate / scale pictures a second. Both at most 65535: MPEG-4 Visual counts its time base in 16 bits.
struct VideoRate {
    std::uint32_t rate = 25;
    std::uint32_t scale = 1;
    bool operator==(const VideoRate&) const = default;
};

// The rate of a number of pictures a second: the known rate it stands for (30000/1001 for 29.97, 25/2 for
// 12.5) when it is within `tolerance` (relative) of one, else the nearest fraction of 16-bit terms. A rate
// that is no number or not above 0 gives none; one above 1000 (a picture a ms) gives 1000, one below what
// 16 bits state the slowest they can.
std::optional<VideoRate> RateOfPicturesPerSecond(double fps, double tolerance);

// The rates that recorders and cameras run at, slowest first: whole and half pictures a second, the PAL
// rate's quarter and eighth, and the NTSC rates (n * 1000/1001).
const std::vector<VideoRate>& KnownRates();

// The rate an AVI states: the measured rate where the pictures gave one that a recorder makes (up to 240 a
// second, and as slow as a time-lapse recorder goes), else the rate the header declares where that is one,
// else 25 pictures a second.
VideoRate ChooseVideoRate(const std::optional<VideoRate>& measured, float headerFps);

// The interval of a rate in ms, and its pictures a second.
double IntervalMs(const VideoRate& rate);
double PicturesPerSecond(const VideoRate& rate);
