#include "KeyFrameCopy.h"

KeyFrameCopy::KeyFrameCopy(const FrameInfo& frame) : FrameInfo(frame) {
    if (frame.data != nullptr && frame.dataSize > 0) {
        m_bytes.assign(frame.data, frame.data + frame.dataSize);
    }
    data = m_bytes.data();
}
