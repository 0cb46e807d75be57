#include "CommonGaps.h"

#include <algorithm>

namespace {

// Shorter spans stay: a writer fills them in each stream like any hole, which keeps sync as well.
constexpr std::int64_t kMinSpanMs = 1000;
// One picture at 25 fps, until the pictures show their own length.
constexpr std::int64_t kDefaultPictureMs = 40;
// A step longer than this many pictures is a jump or pictures lost, not a picture's length.
constexpr std::int64_t kPictureJumpFactor = 4;

}  // namespace

void CommonGaps::AddAudio(std::int64_t time, std::int64_t lengthMs) {
    Cover(time, time + std::max<std::int64_t>(lengthMs, 0));
}

void CommonGaps::AddPicture(std::int64_t time) {
    if (m_lastPicture) {
        const std::int64_t step = time - *m_lastPicture;
        if (step > 0 && (m_pictureMs == 0 || step <= kPictureJumpFactor * m_pictureMs)) {
            m_pictureMs = step;
        }
    }
    m_lastPicture = time;
    Cover(time, time + (m_pictureMs > 0 ? m_pictureMs : kDefaultPictureMs));
}

void CommonGaps::Cover(std::int64_t begin, std::int64_t end) {
    if (m_coveredUntil && begin - *m_coveredUntil > kMinSpanMs) {
        m_spans.push_back({*m_coveredUntil, begin});
    } else if (m_coveredUntil && begin < *m_coveredUntil) {
        // Stored late: what it covers is no gap. Only the latest spans can reach past its start.
        for (auto span = m_spans.size(); span-- > 0 && m_spans[span].end > begin;) {
            const Span old = m_spans[span];
            if (old.begin >= end) {
                continue;
            }
            std::vector<Span> kept;
            if (begin - old.begin > kMinSpanMs) {
                kept.push_back({old.begin, begin});
            }
            if (old.end - end > kMinSpanMs) {
                kept.push_back({end, old.end});
            }
            const auto at = m_spans.erase(m_spans.begin() + static_cast<std::ptrdiff_t>(span));
            m_spans.insert(at, kept.begin(), kept.end());
        }
    }
    m_coveredUntil = std::max(m_coveredUntil.value_or(end), end);
}

void CommonGaps::Finish(std::int64_t shift) {
    std::int64_t before = 0;
    for (Span& span : m_spans) {
        span.begin += shift;
        span.end += shift;
        span.before = before;
        before += span.end - span.begin;
    }
}

std::int64_t CommonGaps::Before(std::int64_t time) const {
    // The first span that ends after `time`: all before it counts whole, it counts up to `time`.
    const auto span = std::upper_bound(m_spans.begin(), m_spans.end(), time,
                                       [](std::int64_t t, const Span& s) { return t < s.end; });
    if (span == m_spans.end()) {
        return m_spans.empty() ? 0 : m_spans.back().before + (m_spans.back().end - m_spans.back().begin);
    }
    return span->before + std::max<std::int64_t>(time - span->begin, 0);
}
