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

// What the pictures' timestamps tell of their rate.
struct MeasuredRate {
    VideoRate rate;
    // Where the grid of that rate that fits the pictures best puts the first picture, against its own
    // timestamp (ms): a first picture stamped late gives a negative offset.
    double firstPictureOffsetMs = 0;
};

// Measures the rate of a video from its pictures' timestamps (ms of the recorder's wrapping clock), handed
// over in file order. A recorder's clock jitters by milliseconds, stamps some pictures in pairs or bursts,
// loses pictures and is set forward or back: the rate is the slope of the straight line that fits the
// timestamps best, over the runs of pictures between two jumps of the clock. A jump is a step back, or one
// forward by far more than the recording's typical step (judged over the whole recording), which also
// takes in a run of lost pictures.
// Keeps 4 bytes a picture until Measure.
class VideoRateMeter {
  public:
    void AddPicture(std::int32_t timestamp);
    // None from fewer than two pictures a step apart, or when the pictures give no rate forward in time.
    std::optional<MeasuredRate> Measure() const;

  private:
    std::optional<std::int32_t> m_last;
    std::vector<std::int32_t> m_steps;  // from each picture to the next
};

// The rate an AVI states: the measured rate where the pictures gave one that a recorder makes, else the
// rate the header declares where that is one, else 25 pictures a second.
VideoRate ChooseVideoRate(const std::optional<VideoRate>& measured, float headerFps);

// The interval of a rate in ms.
double IntervalMs(const VideoRate& rate);
