#pragma once

#include <vector>

#include "recording/Recording.h"

namespace recording::detail {

// Merges two streams that are each in timestamp order into one in timestamp order; at equal timestamps
// video goes first, so a recording without an audio lead starts with its first picture.
std::vector<Frame> Interleave(std::vector<Frame> video, std::vector<Frame> audio);

}  // namespace recording::detail
