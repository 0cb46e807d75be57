/*
 * Formats the file-information values as text. Every fractional number goes through to_chars,
 * whose output ignores the locale, so the point stays a point; whole numbers go through
 * wxString::Format.
 */
#include "PropertyFormat.h"

#include <charconv>

namespace {

// printf's "%.Nf" without its dependence on LC_NUMERIC, which GTK sets from the environment: a German
// desktop would otherwise show "25,0 fps".
wxString Fixed(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return wxString(text, result.ptr);
}

}  // namespace

wxString FormatPictureSize(std::int32_t width, std::int32_t height) {
    return wxString::Format(L"%d*%d", width, height);
}

wxString FormatFrameRate(float rate) { return Fixed(rate, 1) + L" fps"; }

wxString FormatFileSize(std::int64_t size) {
    if (size < 1024) return wxString::Format(L"%lld bytes", static_cast<long long>(size));
    // 1536 bytes gives "1.5 KB"; 1048575 bytes still takes this branch and rounds to "1024.0 KB".
    if (size < 1048576) return Fixed(static_cast<double>(size) / 1024, 1) + L" KB";
    return Fixed(static_cast<double>(size) / 1024 / 1024, 1) + L" MB";
}

wxString FormatBitrate(std::int64_t size, std::uint32_t ms) {
    // Bits per second divided by 1024: 1048576 bytes over 8000 ms gives 8388608 bits / 8 s / 1024
    // = 1024 kbps.
    const double bitrate = ms == 0 ? 0.0 : static_cast<double>(size) * 8 / (ms / 1000.0) / 1024;
    return Fixed(bitrate, 0) + L" kbps";
}

wxString FormatFrameCount(std::uint32_t count) { return wxString::Format(L"%u", count); }
