#include "Timeline.h"

#include <algorithm>
#include <cstdlib>

#include "RecorderClock.h"

namespace {

// One picture at 25 fps, the rate assumed when nothing better is known.
constexpr std::int64_t kDefaultIntervalMs = 40;

}  // namespace

std::int64_t Timeline::StampAudio(std::int32_t timestamp, std::int64_t durationMs) {
    const std::int64_t time = Stamp(m_audio, timestamp);
    // The next audio frame follows this one when it has ended.
    if (durationMs > 0) {
        m_audio.intervalMs = durationMs;
    }
    return time;
}

std::optional<Timeline::VideoTime> Timeline::StampVideo(std::int32_t timestamp, bool isKey) {
    if (!m_video.started && !isKey) {
        return std::nullopt;
    }
    const bool first = !m_video.started;
    const std::int32_t before = m_video.lastTimestamp;
    const std::size_t stretchBefore = m_video.givenStretch;
    const std::int64_t time = Stamp(m_video, timestamp);
    // The interval is the median of the latest steps forward of the clock: a jump forward or a lost picture
    // does not move it, and jitter only spreads the steps around it (the latest step alone, under jitter of
    // half an interval, could stay at a few ms and make every swap of neighbours look like a set back).
    // This rule differs from the picture clock's (PictureClock.h), which judges over the whole recording:
    // the timeline must give the probe pass and the playback pass the same times frame by frame, before
    // that model exists. It only tells jitter from a set back and places a frame after one.
    const std::int64_t step = first ? 0 : ClockDifferenceMs(timestamp, before);
    if (step > 0) {
        m_videoSteps[m_nVideoSteps++ % m_videoSteps.size()] = step;
        auto steps = m_videoSteps;
        const auto end = steps.begin() + static_cast<std::ptrdiff_t>(std::min(m_nVideoSteps, steps.size()));
        const auto median = steps.begin() + (end - steps.begin() - 1) / 2;
        std::nth_element(steps.begin(), median, end);
        m_video.intervalMs = *median;
    }
    return VideoTime{time, !first && m_video.givenStretch != stretchBefore};
}

void Timeline::Restart() {
    m_nShift = -m_nEarliest;
    m_audio = Stream{};
    m_video = Stream{};
    m_nVideoSteps = 0;
    m_bOriginSet = false;
    m_offsets.assign(1, m_nShift);
    m_nEarliest = 0;
    m_bRestarted = true;
}

std::int64_t Timeline::Interval(const Stream& stream) const {
    return stream.intervalMs > 0 ? stream.intervalMs : kDefaultIntervalMs;
}

std::int64_t Timeline::Stamp(Stream& stream, std::int32_t timestamp) {
    std::int64_t clock = 0;
    std::int64_t time = 0;
    if (!stream.started) {
        if (!m_bOriginSet) {
            m_nOrigin = timestamp;
            m_bOriginSet = true;
        }
        // A stream that begins after a jump back belongs to the latest stretch.
        clock = ClockDifferenceMs(timestamp, m_nOrigin);
        stream.stretch = m_offsets.size() - 1;
        time = clock + m_offsets[stream.stretch];
    } else {
        clock = stream.lastClock + ClockDifferenceMs(timestamp, stream.lastTimestamp);
        const std::int64_t expected = stream.lastTime + Interval(stream);
        // The other stream has met a jump back that this one has not yet: this frame is past it when the
        // later stretch puts it nearer where it is expected, or nearer the other stream's latest frame,
        // which the file stores it next to: after a hole of this stream across the jump, where it was
        // expected says nothing. A frame stamped before the jump but stored after it stays in its own
        // stretch: near both.
        const Stream& other = &stream == &m_audio ? m_video : m_audio;
        const auto distance = [&](std::size_t stretch) {
            const std::int64_t at = clock + m_offsets[stretch];
            const std::int64_t own = std::abs(at - expected);
            return other.started ? std::min(own, std::abs(at - other.lastTime)) : own;
        };
        while (stream.stretch + 1 < m_offsets.size() &&
               distance(stream.stretch + 1) < distance(stream.stretch)) {
            ++stream.stretch;
        }
        time = clock + m_offsets[stream.stretch];
        std::int64_t longest = Interval(stream);
        for (const Stream* s : {&m_audio, &m_video}) {
            if (s->started) {
                longest = std::max(longest, Interval(*s));
            }
        }
        // Jitter or a set back (Timeline.h): the step back itself, not the interval the frame was expected
        // after as well, against the longer interval.
        if (stream.lastTime - time > longest) {
            // The clock went back: a new stretch begins where this frame is expected.
            m_offsets.push_back(expected - clock);
            stream.stretch = m_offsets.size() - 1;
            time = expected;
            // The other stream's latest frame may have stepped back across this set back by less than
            // jitter does, and been kept in its stretch: it was past it when the new stretch puts it
            // nearer where it was expected. Its time stays; the frames after it follow the new stretch.
            Stream& held = &stream == &m_audio ? m_video : m_audio;
            if (held.started && held.heldBack &&
                std::llabs(held.lastClock + m_offsets.back() - held.heldExpected) <
                    std::llabs(held.lastClock + m_offsets[held.stretch] - held.heldExpected)) {
                held.stretch = m_offsets.size() - 1;
            }
        }
        stream.heldBack = time <= stream.lastTime;
        stream.heldExpected = expected;
        time = std::max(time, stream.lastTime + 1);
    }
    if (m_bRestarted) {
        time = std::max<std::int64_t>(time, 0);
    }
    stream.started = true;
    stream.givenStretch = stream.stretch;
    stream.lastTimestamp = timestamp;
    stream.lastClock = clock;
    stream.lastTime = time;
    m_nEarliest = std::min(m_nEarliest, time);
    return time;
}
