#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KeyFrameCopy.h"
#include "StreamHeader.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// The copy's size is what it holds: a record that claims bytes without having any (or a negative count)
// claims none once copied, so that the stream-header scan of the copy reads nothing through a null pointer.
TEST(KeyFrameCopy, SizeIsTheBytesCopied) {
    std::vector<unsigned char> bytes = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88};
    struct Case {
        const char* name;
        unsigned char* data;
        std::int32_t dataSize;
        std::int32_t copied;
    };
    const Case cases[] = {
        {"bytes", bytes.data(), static_cast<std::int32_t>(bytes.size()),
         static_cast<std::int32_t>(bytes.size())},
        {"size without data", nullptr, 4096, 0},
        {"negative size", bytes.data(), -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInfo frame{};
        frame.type = FRAME_TYPE_KEY;
        frame.timestamp = 1234;
        frame.data = c.data;
        frame.dataSize = c.dataSize;
        const KeyFrameCopy copy(frame);
        EXPECT_EQ(copy.dataSize, c.copied);
        EXPECT_EQ(copy.timestamp, 1234);
        if (c.copied > 0) {
            EXPECT_NE(copy.data, c.data);
            EXPECT_EQ(std::vector<unsigned char>(copy.data, copy.data + copy.dataSize), bytes);
        }
        EXPECT_EQ(FindStreamHeaderEnd(copy.data, copy.dataSize, AV_CODEC_ID_H264), c.copied > 0 ? 6 : 0);
    }
}

}  // namespace
