// The form in which an output path leaves for libavformat.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 bytes of a wide path, any length. wchar_t holds UTF-32 on Linux; a UTF-16 surrogate pair is
// joined as well, so a path that came through UTF-16 converts the same. Empty for a path holding a value
// that is no character (a lone surrogate, above U+10FFFF) or a NUL, which would name another file than the
// one asked for: libavformat then finds no muxer for it and the open fails.
std::string PathToUtf8(std::wstring_view path);
