/*
 * Encodes a wide path as UTF-8 one code point at a time. A UTF-16 surrogate pair is first joined
 * into one code point. The first NUL, lone surrogate or value above U+10FFFF discards all output
 * and returns an empty string.
 */
#include "PathUtf8.h"

#include <type_traits>

namespace {

constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t c) { return c >= kHighSurrogateFirst && c < kLowSurrogateFirst; }
bool IsLowSurrogate(char32_t c) { return c >= kLowSurrogateFirst && c <= kSurrogateLast; }

// Chooses the shortest form by range: for 0xE9 the two-byte branch gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string PathToUtf8(std::wstring_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Through an unsigned type of wchar_t's own width, so a 16-bit wchar_t is not sign-extended.
        char32_t c = static_cast<std::make_unsigned_t<wchar_t>>(path[i]);
        // A high surrogate at the end, or one before a unit that is not a low surrogate, stays as
        // it is and is rejected below.
        if (IsHighSurrogate(c) && i + 1 < path.size()) {
            const char32_t low = static_cast<std::make_unsigned_t<wchar_t>>(path[i + 1]);
            if (IsLowSurrogate(low)) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600, and the low unit is consumed.
                c = 0x10000 + ((c - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
                ++i;
            }
        }
        if (c == 0 || c > kLastCodePoint || (c >= kHighSurrogateFirst && c <= kSurrogateLast)) {
            return {};
        }
        AppendUtf8(out, c);
    }
    return out;
}
