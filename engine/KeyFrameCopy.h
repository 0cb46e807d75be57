// A private copy of one frame record and its bytes, kept after the library has taken its own frame back.
#pragma once

#include <vector>

#include "MivraSDK.h"

// The whole FrameInfo record, with its data pointer moved to bytes of our own and its data size the number
// of bytes copied: the record's own size, or 0 when it had no data.
class KeyFrameCopy : public FrameInfo {
  public:
    explicit KeyFrameCopy(const FrameInfo& frame);
    KeyFrameCopy(const KeyFrameCopy&) = delete;
    KeyFrameCopy& operator=(const KeyFrameCopy&) = delete;

  private:
    std::vector<unsigned char> m_bytes;
};
