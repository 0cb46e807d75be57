// The form in which a wide path reaches the system: the engine's output path for libavformat and the
// file calls, and the paths that the stand-in libraries' callers pass.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 bytes of a wide path, any length. wchar_t holds UTF-32 on Linux; a UTF-16 surrogate pair is
// joined as well, so a path that came through UTF-16 converts the same. Empty for a path holding a value
// that is no character (a lone surrogate, above U+10FFFF) or a NUL, which would name another file than the
// one asked for; callers take the empty path as one that cannot be opened.
std::string PathToUtf8(std::wstring_view path);
