// A recording's picture rate as a fraction, which AVI's stream header and the MPEG-4 time base state it in.
#pragma once

#include <cstdint>
#include <optional>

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

// Measures the rate of a video from its pictures' timestamps (ms of the recorder's wrapping clock), handed
// over in file order: the mean interval from the first picture to the last. A step of the clock back, or
// forward by more than twice the interval before it, is a jump of the clock, not a picture's length, and is
// left out.
class VideoRateMeter {
  public:
    void AddPicture(std::int32_t timestamp);
    // None from fewer than two pictures a step apart.
    std::optional<VideoRate> Rate() const;

  private:
    std::optional<std::int32_t> m_last;
    std::int64_t m_intervalMs = 0;  // the latest step taken as a picture's length
    std::int64_t m_totalMs = 0;     // of the steps taken
    std::int64_t m_steps = 0;
};
