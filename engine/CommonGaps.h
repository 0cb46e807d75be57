// Where a recording has neither picture nor sound: its clock set forward, or both streams lost at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The spans of the output's timeline (Timeline.h) that no frame of either stream covers, longer than a
// second; found by the probe from every frame's time, in file order. The spans are the same whatever order
// the streams are stored in: a frame stored after later frames of the other stream fills its part of every
// span it meets. A writer without time on its chunks closes these spans (both streams move together, so
// sync holds).
// A picture lasts the recorder's picture interval, which only the whole recording tells: until Finish a
// picture counts as an instant, and Finish lets the latest picture before each span last its interval into
// it (and past it, into the spans after, where the interval is that long). Each frame costs O(log spans),
// amortized, whatever order the streams are stored in; memory grows with the spans, not with the frames.
// The probe's thread, then read by the library's thread while the file plays.
class CommonGaps {
  public:
    // An audio frame at `time`, lasting `lengthMs`.
    void AddAudio(std::int64_t time, std::int64_t lengthMs);
    // A picture at `time`.
    void AddPicture(std::int64_t time);
    // Ends the probe: lets each picture last `pictureMs`, and moves the spans by `shift` onto the output's
    // timeline.
    void Finish(std::int64_t shift, double pictureMs);
    // How much of the spans lies before `time` (output timeline, after Finish).
    std::int64_t Before(std::int64_t time) const;

  private:
    // Time some frame covers, with the uncovered stretches in it too short ever to be a span: frames only
    // shorten such a stretch, so it counts as covered at once and costs no memory per frame.
    struct Covered {
        std::int64_t end;
        std::optional<std::int64_t> picture;  // the latest picture in it
    };
    using CoveredMap = std::map<std::int64_t, Covered>;  // by where each begins; over a second apart
    struct Span {
        std::int64_t begin;
        std::int64_t end;
        std::int64_t before = 0;  // the spans' length before this one
    };
    void Cover(std::int64_t begin, std::int64_t end, bool picture);

    CoveredMap m_covered;       // while probing
    std::vector<Span> m_spans;  // after Finish
};
