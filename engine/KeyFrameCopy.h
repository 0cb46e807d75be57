// A private copy of one frame record and its bytes, kept after the library has taken its own frame back.
#pragma once

#include <vector>

#include "MivraSDK.h"

// The whole FrameInfo record, with its data pointer moved to bytes of our own; the data size is kept.
class KeyFrameCopy : public FrameInfo {
  public:
    explicit KeyFrameCopy(const FrameInfo& frame);
    KeyFrameCopy(const KeyFrameCopy&) = delete;
    KeyFrameCopy& operator=(const KeyFrameCopy&) = delete;

  private:
    std::vector<unsigned char> m_bytes;
};
