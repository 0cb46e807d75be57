// How a stand-in library turns a caller's wide path into the UTF-8 bytes that the system takes.
#pragma once

#include <optional>
#include <string>

namespace kxplatform {

// wchar_t holds UTF-32 code points here; a code point that is not a Unicode scalar value (a surrogate or
// beyond U+10FFFF) gives nothing, so a malformed path never names some other file.
std::optional<std::string> WideToUtf8(const wchar_t* path);

}  // namespace kxplatform
