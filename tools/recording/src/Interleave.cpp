/*
 * Merges video and audio frames, each list already in timestamp order, into one list by moving
 * them; std::merge takes an audio frame ahead only when it is strictly earlier, which keeps video
 * first at ties.
 */
#include "Interleave.h"

#include <algorithm>
#include <iterator>

namespace recording::detail {

std::vector<Frame> Interleave(std::vector<Frame> video, std::vector<Frame> audio) {
    std::vector<Frame> out;
    out.reserve(video.size() + audio.size());
    std::merge(std::make_move_iterator(video.begin()), std::make_move_iterator(video.end()),
               std::make_move_iterator(audio.begin()), std::make_move_iterator(audio.end()),
               std::back_inserter(out),
               [](const Frame& a, const Frame& v) { return a.timestamp < v.timestamp; });
    return out;
}

}  // namespace recording::detail
