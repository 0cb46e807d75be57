// Which pictures a pattern leaves out for PatternOptions::lostPictures.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/Recording.h"

namespace recording::detail {

// For each of `count` pictures whether it is lost; a picture whose number is a multiple of gop is a key
// frame and never lost. Throws std::invalid_argument for a loss out of range or one that cannot fit.
std::vector<bool> ChooseLostPictures(size_t count, int gop, const PictureLoss& loss);

}  // namespace recording::detail
