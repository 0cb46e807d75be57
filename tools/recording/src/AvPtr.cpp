/*
 * Turns FFmpeg's null allocations into std::bad_alloc and its negative error codes into
 * std::runtime_error; Check hands a non-negative result back unchanged, so it can wrap a call
 * whose count is still wanted.
 */
#include "AvPtr.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace recording::detail {

AvFramePtr AllocFrame() {
    AvFramePtr frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

AvPacketPtr AllocPacket() {
    AvPacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

int Check(int err, const char* what) {
    if (err < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
    return err;
}

}  // namespace recording::detail
