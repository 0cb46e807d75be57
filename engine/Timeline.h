// One output timeline for the audio and the video of a recording, made from the recorder's clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Maps the timestamps of a recording's frames, handed over in file order, to times in ms on one output
// timeline shared by both streams:
// - Each frame keeps its own time: a clock that jumps forward leaves its gap in the output, and a clock
//   that wraps past INT32_MAX goes on counting.
// - A clock that is set back is a discontinuity, not a reason to lose content: the first frame of the
//   stream that meets it follows that stream's frame before it by the stream's own interval, and the other
//   stream is moved by the same amount, so a picture stays with its sound (a frame of the other stream that
//   stepped back across it by no more than jitter does keeps its time; the frames after it move).
// - A step back of a frame's time from its predecessor's that is not longer than the longer of the two
//   streams' intervals is jitter (neighbours stamped out of order), not a clock set back: the frame only
//   keeps its stream rising, and the frames after it keep their own times. This is the one rule for a clock
//   set back: the picture clock (PictureClock.h) takes StampVideo's verdict rather than judging for itself.
// - Every stream rises strictly (1 ms past its frame before at least), as encoders and players need.
// - Video before the first key frame is left out: nothing could decode it.
// The probe pass hands over every frame once, with times that may lie below 0; Restart then makes the
// earliest of them the output's 0 (audio stamped before the first key frame counts wherever it is stored),
// and the playback pass, handing over the same frames in the same order, gets those times moved by Shift().
// One thread at a time: the probe's thread, then the library's thread while the file plays.
class Timeline {
  public:
    // The time of the next audio frame: recorded at `timestamp`, lasting `durationMs` (its samples).
    std::int64_t StampAudio(std::int32_t timestamp, std::int64_t durationMs);
    struct VideoTime {
        std::int64_t time = 0;
        // The recorder's clock was set back since the picture before: this picture is the first of a stretch
        // of the clock, opened by it or by the sound before it.
        bool clockBack = false;
    };
    // The time of the next video frame; none before the first key frame.
    std::optional<VideoTime> StampVideo(std::int32_t timestamp, bool isKey);
    // Ends the probe pass: forgets every frame and moves the next pass's times by Shift().
    void Restart();
    // What Restart added: a probe pass time plus Shift() is the frame's time in the output.
    std::int64_t Shift() const { return m_nShift; }

  private:
    struct Stream {
        bool started = false;
        std::int32_t lastTimestamp = 0;
        std::int64_t lastClock = 0;    // the recorder's clock of the latest frame, unwrapped, from the origin
        std::int64_t lastTime = 0;     // the time given to the latest frame
        std::int64_t intervalMs = 0;   // the stream's own interval; 0 while unknown
        std::size_t stretch = 0;       // index into m_offsets of the clock stretch the stream has reached
        std::size_t givenStretch = 0;  // the stretch that gave the latest frame its time
        // The latest frame stepped back by no more than jitter does and was only kept rising; where it was
        // expected. The other stream may find it was past a clock set back after all.
        bool heldBack = false;
        std::int64_t heldExpected = 0;
    };

    std::int64_t Stamp(Stream& stream, std::int32_t timestamp);
    std::int64_t Interval(const Stream& stream) const;

    Stream m_audio;
    Stream m_video;
    // The latest steps forward of the video's clock, round, whose median is the video's interval.
    std::array<std::int64_t, 9> m_videoSteps{};
    std::size_t m_nVideoSteps = 0;
    bool m_bOriginSet = false;
    std::int32_t m_nOrigin = 0;  // timestamp of the first frame handed over
    // What each stretch of the recorder's clock between two jumps back adds to its clock; the first adds the
    // shift.
    std::vector<std::int64_t> m_offsets{0};
    std::int64_t m_nEarliest = 0;  // the earliest time given in this pass
    std::int64_t m_nShift = 0;
    bool m_bRestarted = false;  // the playback pass: times never go below 0
};
