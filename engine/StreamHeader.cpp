#include "StreamHeader.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalAud = 9;

}  // namespace

int FindStreamHeaderEnd(const std::uint8_t* data, int size, int codecId) {
    if (codecId != AV_CODEC_ID_H264 || size < 0) {
        return 0;
    }
    // The four bytes before position i, oldest in the top byte. All ones at the start so that no start code
    // is seen before four bytes of data have passed.
    std::uint32_t window = 0xFFFFFFFFu;
    bool spsSeen = false;
    for (int i = 0; i <= size; ++i) {
        if ((window >> 8) == 0x000001u) {
            const int type = window & 0x1F;  // the upper three bits of the NAL header do not count
            if (type == kNalSps) {
                spsSeen = true;
            } else if (spsSeen && type != kNalPps && type != kNalAud) {
                int end = i - 4;
                while (end > 0 && data[end - 1] == 0) {
                    --end;
                }
                return end;
            }
        }
        if (i < size) {
            window = (window << 8) | data[i];
        }
    }
    return 0;
}
