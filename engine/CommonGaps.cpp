#include "CommonGaps.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Shorter spans stay: a writer fills them in each stream like any hole, which keeps sync as well.
constexpr std::int64_t kMinSpanMs = 1000;

}  // namespace

void CommonGaps::AddAudio(std::int64_t time, std::int64_t lengthMs) {
    Cover(time, time + std::max<std::int64_t>(lengthMs, 0), false);
}

void CommonGaps::AddPicture(std::int64_t time) { Cover(time, time, true); }

void CommonGaps::Cover(std::int64_t begin, std::int64_t end, bool picture) {
    if (!m_coveredUntil || begin >= *m_coveredUntil) {
        if (m_coveredUntil && begin - *m_coveredUntil > kMinSpanMs) {
            m_gaps.emplace(*m_coveredUntil, Gap{begin, m_latestPicture});
        }
    } else {
        // Stored late: what it covers is no gap. The gaps it meets begin before its end.
        auto gap = m_gaps.lower_bound(begin);
        if (gap != m_gaps.begin() && std::prev(gap)->second.end > begin) {
            --gap;
        }
        while (gap != m_gaps.end() && gap->first < std::max(end, begin + 1)) {
            const std::int64_t gapBegin = gap->first;
            const Gap old = gap->second;
            gap = m_gaps.erase(gap);
            if (begin - gapBegin > kMinSpanMs) {
                m_gaps.emplace(gapBegin, Gap{begin, old.picture});
            }
            if (old.end - end > kMinSpanMs) {
                // A picture inside the gap is the latest before what is left of it.
                gap = m_gaps.emplace(end, Gap{old.end, picture ? std::optional(begin) : old.picture}).first;
                ++gap;
            }
        }
        // A picture stored late lasts into the gap after it when it is later than the one it had.
        if (picture) {
            if (auto next = m_gaps.lower_bound(begin); next != m_gaps.end() && next->second.picture < begin) {
                next->second.picture = begin;
            }
        }
    }
    m_coveredUntil = std::max(m_coveredUntil.value_or(end), end);
    if (picture) {
        m_latestPicture = std::max(m_latestPicture.value_or(begin), begin);
    }
}

void CommonGaps::Finish(std::int64_t shift, double pictureMs) {
    std::int64_t before = 0;
    const auto lasts = static_cast<std::int64_t>(std::ceil(pictureMs));
    for (const auto& [gapBegin, gap] : m_gaps) {
        const std::int64_t begin = gap.picture ? std::max(gapBegin, *gap.picture + lasts) : gapBegin;
        if (gap.end - begin <= kMinSpanMs) {
            continue;
        }
        m_spans.push_back({begin + shift, gap.end + shift, before});
        before += gap.end - begin;
    }
    m_gaps.clear();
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
