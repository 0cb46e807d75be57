// The sound's sample clock against the recorder's stamps: a recorder's sound runs on a crystal of its own,
// which never quite agrees with the clock that stamps its records.
#pragma once

#include <cstdint>

// How many samples of sound the recorder made in a second of its stamps' clock: 8000 when the two agree.
// Measured once by the probe; read by the library's thread while the file plays.
class SoundClock {
  public:
    SoundClock() = default;
    explicit SoundClock(double samplesPerSecond) : m_fSamplesPerSecond(samplesPerSecond) {}

    double SamplesPerSecond() const { return m_fSamplesPerSecond; }

  private:
    double m_fSamplesPerSecond = 8000;
};

// Collects the sound frames of the probe pass.
class SoundClockMeter {
  public:
    // A sound frame: its time on the probe pass's timeline (ms, Timeline.h) and its samples at 8000 Hz.
    void AddSound(std::int64_t time, std::uint32_t samples);
    // The sound's rate against the stamps; 8000 where the frames tell none.
    SoundClock Measure() const;
};
