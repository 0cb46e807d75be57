/*
 * Encodes a NUL-terminated wide string as UTF-8 by code point range and stops at the terminator.
 * It joins no surrogate pairs, so any unit from D800 to DFFF, or any above U+10FFFF, yields
 * nullopt.
 */
#include "WidePath.h"

namespace kxplatform {

std::optional<std::string> WideToUtf8(const wchar_t* path) {
    std::string out;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        // Where wchar_t is a signed 32-bit type, a negative unit becomes a value above 0x10FFFF
        // and is rejected.
        const auto c = static_cast<char32_t>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                return std::nullopt;
            }
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            // 0x1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace kxplatform
