// Where a recording has neither picture nor sound: its clock set forward, or both streams lost at once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The spans of the output's timeline (Timeline.h) that no frame of either stream covers, longer than a
// second; found by the probe from every frame's time, in file order. A frame stored after a later frame of
// the other stream still fills its part of a span. A writer without time on its chunks closes these spans
// (both streams move together, so sync holds), and fills any other hole of one stream.
// The probe's thread, then read by the library's thread while the file plays.
class CommonGaps {
  public:
    // An audio frame at `time`, lasting `lengthMs`.
    void AddAudio(std::int64_t time, std::int64_t lengthMs);
    // A picture at `time`; it lasts as long as the step before it, or the one before that when the step
    // is a jump.
    void AddPicture(std::int64_t time);
    // Ends the probe: moves the spans by `shift` onto the output's timeline.
    void Finish(std::int64_t shift);
    // How much of the spans lies before `time` (output timeline, after Finish).
    std::int64_t Before(std::int64_t time) const;

  private:
    struct Span {
        std::int64_t begin;
        std::int64_t end;
        std::int64_t before = 0;  // the spans' length before this one, set by Finish
    };
    void Cover(std::int64_t begin, std::int64_t end);

    std::vector<Span> m_spans;
    std::optional<std::int64_t> m_coveredUntil;
    std::optional<std::int64_t> m_lastPicture;
    std::int64_t m_pictureMs = 0;  // how long a picture lasts; 0 before the second
};
