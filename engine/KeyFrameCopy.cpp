#include "KeyFrameCopy.h"

#include <cstdint>

KeyFrameCopy::KeyFrameCopy(const FrameInfo& frame) : FrameInfo(frame) {
    if (frame.data != nullptr && frame.dataSize > 0) {
        m_bytes.assign(frame.data, frame.data + frame.dataSize);
    }
    data = m_bytes.data();
    // A record without bytes must not claim any: the stream-header scan reads dataSize bytes at data.
    dataSize = static_cast<std::int32_t>(m_bytes.size());
}
