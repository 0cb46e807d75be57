// Mutated key-frame bytes through FindStreamHeaderEnd: the header's end always lies within the data, and
// nothing is read past it (the input sits at the very end of its own allocation).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "StreamHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const int n = static_cast<int>(size);
    const int end = FindStreamHeaderEnd(data, n, AV_CODEC_ID_H264);
    if (end < 0 || end > n) std::abort();
    if (FindStreamHeaderEnd(data, n, AV_CODEC_ID_MPEG4) != 0) std::abort();
    return 0;
}
