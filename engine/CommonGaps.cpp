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
    // The covered time after the frame's begin, and the one that holds or comes before it; in time order
    // the frame is at the end, and finds it there without a search.
    const auto after = !m_covered.empty() && std::prev(m_covered.end())->first <= begin
                           ? m_covered.end()
                           : m_covered.upper_bound(begin);
    auto at = after == m_covered.begin() ? m_covered.end() : std::prev(after);
    if (at != m_covered.end() && begin - at->second.end <= kMinSpanMs) {
        at->second.end = std::max(at->second.end, end);
    } else {
        at = m_covered.emplace_hint(after, begin, Covered{end, std::nullopt});
    }
    if (picture && !(at->second.picture >= begin)) {
        at->second.picture = begin;
    }
    // A frame stored late may reach, or come near enough to, the covered time after it.
    for (auto next = after; next != m_covered.end() && next->first - at->second.end <= kMinSpanMs;
         next = m_covered.erase(next)) {
        at->second.end = std::max(at->second.end, next->second.end);
        if (next->second.picture > at->second.picture) {
            at->second.picture = next->second.picture;
        }
    }
}

void CommonGaps::Finish(std::int64_t shift, double pictureMs) {
    const auto lasts = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(pictureMs)), 0);
    // Pictures all last as long, so the latest one before a span reaches furthest into it; it may lie
    // before the covered time just ahead of the span, and reach past it.
    std::optional<std::int64_t> picture;
    std::int64_t before = 0;
    for (auto covered = m_covered.begin(); covered != m_covered.end(); ++covered) {
        if (covered->second.picture) {
            picture = covered->second.picture;
        }
        const auto next = std::next(covered);
        if (next == m_covered.end()) {
            break;
        }
        const std::int64_t begin =
            picture ? std::max(covered->second.end, *picture + lasts) : covered->second.end;
        if (next->first - begin <= kMinSpanMs) {
            continue;
        }
        m_spans.push_back({begin + shift, next->first + shift, before});
        before += next->first - begin;
    }
    m_covered.clear();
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
