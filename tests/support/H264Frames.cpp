/*
 * Turns Annex B H.264 into the length-prefixed form and formats an MD5 digest as text.
 * AnnexBToLengthPrefixed walks the input start code by start code through FindStartCode, and
 * Md5Text hashes whatever bytes it is given, in the tests the output of that conversion.
 */
#include "H264Frames.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace kxtest {
namespace {

// The offset of the next 00 00 01 at or after from, or size when there is none.
std::size_t FindStartCode(std::span<const std::uint8_t> data, std::size_t from) {
    // i + 2 < size keeps all three bytes in range, so an input shorter than three bytes never
    // matches.
    for (std::size_t i = from; i + 2 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return data.size();
}

}  // namespace

std::vector<std::uint8_t> AnnexBToLengthPrefixed(std::span<const std::uint8_t> annexB) {
    std::vector<std::uint8_t> out;
    std::size_t code = FindStartCode(annexB, 0);
    while (code < annexB.size()) {
        const std::size_t begin = code + 3;
        const std::size_t next = FindStartCode(annexB, begin);
        std::size_t end = next;
        // Only a unit followed by another start code gives up its last zero, so the final unit
        // keeps its trailing zeros. With 0 0 0 1 67 AA 0 0 0 1 65, the second code is found at
        // offset 7 and byte 6 is dropped, which gives a length of 2.
        if (next < annexB.size() && end > begin && annexB[end - 1] == 0) {
            --end;
        }
        const std::size_t length = end - begin;
        // The length goes out big-endian, most significant byte first: 2 becomes 00 00 00 02.
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(length >> shift));
        }
        out.insert(out.end(), annexB.begin() + begin, annexB.begin() + end);
        code = next;
    }
    return out;
}

std::string Md5Text(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), bytes.size());
    static const char kHex[] = "0123456789abcdef";
    std::string text = "MD5:";
    for (std::uint8_t b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    }
    return text;
}

}  // namespace kxtest
