// The recorder's picture clock, measured once over the whole recording by the probe: the interval the
// recorder captures pictures on, where its clock jumps, and where the grid of that interval lies.
//
// A recorder's clock is never a perfect grid. It stamps pictures with jitter, in pairs or bursts, loses
// single pictures or runs of them while its sound goes on, and is set forward or back. The model takes all
// of these at once:
// - A jump is a forward step longer than kJumpFactor times the step that nearly all steps stay within
//   (judged over the whole recording, so lost runs and bursts stay inside), or a clock set back as the
//   timeline judges it (Timeline.h: a step back no longer than jitter makes is none). The pictures between
//   two jumps are a run, each on a grid of its own phase.
// - A recorder may record slowly and faster on motion: where the step between pictures changes by more
//   than kRateChange (PictureClock.cpp) and stays so, a stretch of another rate begins, a run of its own.
//   Stretches of one rate are measured together; a stretch whose jitter blurs its phase takes an interval
//   a whole part or multiple of the one the other stretches fell in phase on (one sensor's pictures).
// - Their interval is the longest one, the rates recorders make first, on which their stamps fall in phase,
//   below the mean step (which lost pictures only lengthen): over each run as a whole, or within each short
//   window of pictures on its own, which a camera a little off that rate stays in phase over. Its own
//   interval is where the drift of the windows' phase on that rate's grid takes it. Where no rate stands
//   out (jitter of half an interval blurs every phase), the pictures' mean step is the interval, as if none
//   was lost.
// - Each picture gets the slot of its run's grid that fits it best, slots rising; a lost picture leaves its
//   slot empty. The interval is then refined by the straight line through the slots (the known rate where
//   it lies within what the pictures tell, else the fraction they give), and each run's grid placed where
//   the line puts it.
// - The clock states the finest rate of the stretches long enough to tell one (a few seconds of a rate
//   that fell in phase), unless its empty chunks in the slower stretches would cost more than they keep;
//   a slower stretch's pictures take the stated grid's slots nearest their own grid's points.
//
// The timeline (Timeline.h) keeps a rule of its own for the interval, frame by frame (the median of the
// latest steps forward): it must give the probe pass and the playback pass the same times, and this model
// exists only once the probe has ended. Its interval only tells jitter from a clock set back and places a
// frame after one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VideoRate.h"

// What the probe learnt of the pictures' clock. Made by the probe's thread; read by the library's thread
// while the file plays.
class PictureClock {
  public:
    // The pictures between two jumps of the clock, or of one rate between two changes of it: they lie near
    // gridMs + k * intervalMs.
    struct Run {
        std::int64_t start = 0;      // the time of its first picture (output's timeline)
        double gridMs = 0;           // a point of its grid (output's timeline)
        std::int64_t firstSlot = 0;  // the grid point of its first picture, counted from gridMs
        double intervalMs = 0;       // its grid's interval; 0: the clock's
        // The count of its first picture among all from the first one, and where the model's slots of its
        // pictures step off their count: from the picture `first` (counted within the run) on, slot = count +
        // offset, counted from firstSlot's. Empty: each picture the slot after the one before.
        std::size_t firstPicture = 0;
        struct Offset {
            std::uint32_t first;
            std::int32_t offset;
        };
        std::vector<Offset> offsets;
    };

    PictureClock() = default;
    // `jitterMs`: how far nearly every picture lies from its grid point; `jumpMs`: the longest forward step
    // that is no jump; `runs` in time order.
    PictureClock(VideoRate rate, double jitterMs, std::int64_t jumpMs, std::vector<Run> runs);

    VideoRate Rate() const { return m_rate; }
    double IntervalMs() const { return m_intervalMs; }
    // How far nearly every picture lies from its run's grid point (ms), outliers aside.
    double JitterMs() const { return m_jitterMs; }
    // Whether a forward step between two consecutive pictures (ms of the output's timeline) is a jump of the
    // clock rather than the recorder's interval with jitter, pairs, bursts or a few pictures lost.
    bool IsJump(std::int64_t stepMs) const { return stepMs > m_jumpMs; }
    // Where the grid puts the first picture (output's timeline); its slot is 0. The clock's grid, of the
    // stated rate, is counted from here.
    double FirstGridMs() const { return m_firstGridMs; }
    // The slot of the first picture's grid that a picture at `time` takes at the earliest, pictures being
    // `movedMs` nearer the first one than the timeline has them (spans left out between them): the nearest
    // one, or, where the jitter is over half an interval, the earliest one within the jitter of its time.
    // A run's first picture takes its run's grid point. A picture of a run at another rate takes the slot
    // nearest the point of its own run's grid that it would take.
    double Slot(std::int64_t time, double movedMs) const;
    // The slot the model gave the picture `count` pictures after the first one (its order in the file from
    // the first key frame on), as Slot counts it: it tells a picture stamped late or early by up to the
    // jitter, in a pair, a burst or swapped with its neighbour, from one after lost pictures, which its time
    // alone cannot where the jitter is over half an interval.
    double SlotOfPicture(std::size_t count, double movedMs) const;
    // Moves the times onto the output's timeline.
    void Shift(std::int64_t shift);

  private:
    const Run* RunAt(std::int64_t time) const;
    // The slot of the clock's grid of a run's grid point `own`.
    double OnClockGrid(const Run& run, double own, double movedMs) const;
    double RunInterval(const Run& run) const;

    VideoRate m_rate;
    double m_intervalMs = 40;
    double m_jitterMs = 0;
    std::int64_t m_jumpMs = INT64_MAX;
    std::vector<Run> m_runs;
    double m_firstGridMs = 0;
};

// Collects the pictures' times during the probe. Keeps 4 bytes a picture until Measure.
class PictureClockMeter {
  public:
    // A picture from the first key frame on: the recorder's `timestamp` and its `time` on the probe pass's
    // timeline (Timeline.h), which rises strictly; `clockBack`: the timeline found the recorder's clock set
    // back since the picture before (Timeline::VideoTime), its one rule for that. A picture stamped a little
    // before the one before it is jitter there, and so no jump here.
    void AddPicture(std::int32_t timestamp, std::int64_t time, bool clockBack);
    // The clock of the pictures handed over; the rate the header declares stands in where they show none
    // (fewer than two pictures a step apart) or one no recorder makes.
    PictureClock Measure(float headerFps) const;

  private:
    std::size_t m_nPictures = 0;
    std::int32_t m_nLastStamp = 0;
    std::int64_t m_nFirstTime = 0;
    std::int64_t m_nLastTime = 0;
    bool m_bClockForward = false;  // some step of the recorder's clock went forward
    // The step of the timeline to each picture from the one before, and the pictures at which the
    // recorder's clock went back.
    std::vector<std::int32_t> m_steps;
    std::vector<std::size_t> m_clockBack;
};
