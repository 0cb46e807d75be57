// Where one stream of a recording has a hole while the other may go on: sound lost, pictures lost, or a
// recorder that stores a picture every few minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The holes of one stream longer than kShortestMs, found by the probe from every frame's time; each is known
// by the time of the frame before it, which is unique, as a stream's times rise strictly (Timeline.h). A
// writer without time on its chunks fills a hole when the stream comes back; knowing the hole beforehand, it
// can fill it alongside the other stream's chunks instead. Memory grows with the holes, not with the frames.
// The probe's thread, then read by the library's thread while the file plays.
class StreamHoles {
  public:
    // Shorter holes are filled within this of their time anyway.
    static constexpr std::int64_t kShortestMs = 500;

    // The next frame of the stream at `time`, after the frame at `beforeTime` that played until `beforeEnd`
    // (ms, the probe pass's timeline). Frames come in the stream's order.
    void Add(std::int64_t beforeTime, std::int64_t beforeEnd, std::int64_t time);
    // Ends the probe: forgets the holes whose frames lie no more than `longerThanMs` apart (pictures a second
    // apart are no hole to fill, though further apart than kShortestMs), and moves the times by `shift` onto
    // the output's timeline.
    void Finish(std::int64_t shift, std::int64_t longerThanMs);
    // The time of the frame that ends the hole after the frame at `time`; none when no hole follows it.
    std::optional<std::int64_t> NextAfter(std::int64_t time) const;

  private:
    struct Hole {
        std::int64_t before;  // the time of the frame before it
        std::int64_t next;    // the time of the frame after it
    };
    std::vector<Hole> m_holes;  // by `before`, rising
};
