#include "StreamHoles.h"

#include <algorithm>
#include <vector>

void StreamHoles::Add(std::int64_t beforeTime, std::int64_t beforeEnd, std::int64_t time) {
    // A stream's times rise strictly, so the list stays sorted as it grows; anything else is no hole to fill.
    if (time - beforeEnd <= kShortestMs || (!m_holes.empty() && beforeTime <= m_holes.back().before)) {
        return;
    }
    m_holes.push_back({beforeTime, time});
}

void StreamHoles::Finish(std::int64_t shift, std::int64_t longerThanMs) {
    std::erase_if(m_holes, [&](const Hole& h) { return h.next - h.before <= longerThanMs; });
    m_holes.shrink_to_fit();
    for (Hole& hole : m_holes) {
        hole.before += shift;
        hole.next += shift;
    }
}

std::optional<std::int64_t> StreamHoles::NextAfter(std::int64_t time) const {
    const auto hole = std::lower_bound(m_holes.begin(), m_holes.end(), time,
                                       [](const Hole& h, std::int64_t t) { return h.before < t; });
    if (hole == m_holes.end() || hole->before != time) {
        return std::nullopt;
    }
    return hole->next;
}
