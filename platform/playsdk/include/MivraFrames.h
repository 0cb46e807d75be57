// What the playback library's frame types and picture sizes mean, for the library and its callers alike.
// C++ beside the C interface of MivraSDK.h, which stays as it is.
#pragma once

#include <cstdint>

#include "MivraSDK.h"

// Types FRAME_TYPE_KEY to 5 are video frames; FRAME_TYPE_AUDIO is audio; any other type is neither.
inline bool IsVideoFrameType(std::int32_t type) { return type >= FRAME_TYPE_KEY && type <= 5; }

// The half-height sizes that recorders store interlaced fields in. The library delivers their pictures
// line-doubled, since callers encode them at the doubled height.
inline bool IsHalfHeight(int width, int height) {
    return (width == 704 || width == 720) && (height == 240 || height == 288);
}

// The height of the pictures that the library delivers for a video frame of this recorded size.
inline int DeliveredHeight(int width, int height) {
    return IsHalfHeight(width, height) ? 2 * height : height;
}
