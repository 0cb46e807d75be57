// The recorder's picture clock, measured once over the whole recording by the probe: the interval it
// captures pictures on, where its clock jumps, and where its grid lies.
#pragma once

#include <cstdint>

#include "VideoRate.h"

// What the probe learnt of the pictures' clock; the writers read it while the file plays.
class PictureClock {
  public:
    PictureClock() = default;
    PictureClock(VideoRate rate, double intervalMs) : m_rate(rate), m_intervalMs(intervalMs) {}

    // The recorder's picture rate and its interval in ms.
    VideoRate Rate() const { return m_rate; }
    double IntervalMs() const { return m_intervalMs; }
    // Whether a forward step between two consecutive pictures (ms of the output's timeline) is a jump of the
    // clock, set forward, rather than the recorder's interval with jitter or a few pictures lost.
    bool IsJump(std::int64_t stepMs) const;

  private:
    VideoRate m_rate;
    double m_intervalMs = 40;
};
