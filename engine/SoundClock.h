// The sound's sample clock against the recorder's stamps: a recorder's sound runs on a crystal of its own,
// which never quite agrees with the clock that stamps its records.
#pragma once

#include <cstdint>

#include "LineFit.h"

// How many samples of sound the recorder made in a second of its stamps' clock: 8000 when the two agree.
// Measured once by the probe; read by the library's thread while the file plays.
class SoundClock {
  public:
    // The rate the sound is recorded at by its own clock.
    static constexpr double kNominalRate = 8000;

    SoundClock() = default;
    // `uncertainty`: how far (relative) the measured rate may lie from the true one.
    explicit SoundClock(double samplesPerSecond, double uncertainty = 0)
        : m_fSamplesPerSecond(samplesPerSecond), m_fUncertainty(uncertainty) {}

    double SamplesPerSecond() const { return m_fSamplesPerSecond; }
    double Uncertainty() const { return m_fUncertainty; }
    // The stamps keep the sound's own time: every sound plays at its stamp at 8000 Hz.
    bool AgreesWithStamps() const { return m_fSamplesPerSecond == kNominalRate; }

  private:
    double m_fSamplesPerSecond = kNominalRate;
    double m_fUncertainty = 0;
};

// Collects the sound frames of the probe pass, a few sums and no frame kept.
//
// Within a stretch of sound the recorder lost nothing of, each frame is stamped where the samples before it
// end, give or take the stamps' jitter: the stamps against the samples counted lie on a line whose slope is
// the ms a sample lasts by the stamps. A step of the recorder's clock between two frames that is more than
// half a frame off the frame before's length (a frame lost, sound lost for seconds or hours, the clock set
// forward or back) starts a new run; the slope is fitted by least squares pooled over the runs, each with
// its own offset. Where the sound tells too little, or a rate no recorder's crystal makes, the sound counts
// as agreeing with the stamps.
//
// The recorder's own stamps, not the output's timeline: the timeline carries the sound on across a clock set
// back by the frame's nominal length, a few ms off its stamps, which would bend the line.
class SoundClockMeter {
  public:
    // A sound frame in file order: the recorder's timestamp (ms, on its wrapping clock) and its samples at
    // 8000 Hz.
    void AddSound(std::int32_t timestamp, std::uint32_t samples);
    // The sound's rate against the stamps; 8000 where the frames tell none or one within the measurement's
    // noise of it.
    SoundClock Measure() const;

  private:
    // The ms a sample lasts by the stamps, from the runs so far, 1/8 until they tell enough.
    double MsPerSample() const;
    void EndRun();

    bool m_bStarted = false;
    std::int32_t m_nLastStamp = 0;
    std::int64_t m_nRunClock = 0;  // the latest frame's stamp, counted from the current run's first
    std::uint32_t m_nLastSamples = 0;
    LineFit m_run;                   // the current run's frames
    std::int64_t m_nRunSamples = 0;  // the current run's samples before its latest frame
    LineFit m_pooled;                // the ended runs of two frames or more, pooled
    std::int64_t m_nPooledSpan = 0;  // their samples from their first frame to their last frame's start
};
