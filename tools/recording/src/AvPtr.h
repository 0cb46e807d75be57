// What the recording writer adds to the shared owning pointers for FFmpeg's objects: allocations that throw
// and a check that turns FFmpeg's errors into exceptions.
#pragma once

#include "FfmpegPtr.h"

namespace recording::detail {

AvFramePtr AllocFrame();
AvPacketPtr AllocPacket();

// Throws std::runtime_error naming what failed and FFmpeg's text for the error, when err is negative.
int Check(int err, const char* what);

}  // namespace recording::detail
