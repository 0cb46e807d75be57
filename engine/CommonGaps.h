// Where a recording has neither picture nor sound: its clock set forward, or both streams lost at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The spans of the output's timeline (Timeline.h) that no frame of either stream covers, longer than a
// second; found by the probe from every frame's time, in file order. A frame stored after a later frame of
// the other stream still fills its part of a span. A writer without time on its chunks closes these spans
// (both streams move together, so sync holds).
// A picture lasts the recorder's picture interval, which only the whole recording tells: until Finish a
// picture counts as an instant, and each span remembers the latest picture before it, which Finish lets
// last its interval into the span. Each frame costs O(log spans), whatever order the streams are stored in.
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
    struct Gap {
        std::int64_t end;
        std::optional<std::int64_t> picture;  // the latest picture before it
    };
    struct Span {
        std::int64_t begin;
        std::int64_t end;
        std::int64_t before = 0;  // the spans' length before this one
    };
    void Cover(std::int64_t begin, std::int64_t end, bool picture);

    std::map<std::int64_t, Gap> m_gaps;  // by where each begins; while probing
    std::optional<std::int64_t> m_coveredUntil;
    std::optional<std::int64_t> m_latestPicture;
    std::vector<Span> m_spans;  // after Finish
};
