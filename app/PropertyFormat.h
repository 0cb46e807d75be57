#pragma once

#include <wx/string.h>

#include <cstdint>

// The file-information dialog's values as text. Numbers are written with a point, whatever the locale.

// "%d*%d": width, then height.
wxString FormatPictureSize(std::int32_t width, std::int32_t height);
// "%.1f fps".
wxString FormatFrameRate(float rate);
// "%I64d bytes" below 1024, "%.1f KB" below 1048576, else "%.1f MB"; a negative size takes the first form.
wxString FormatFileSize(std::int64_t size);
// "%.0f kbps" of size * 8 / (ms / 1000) / 1024, and 0 kbps for a duration of 0.
wxString FormatBitrate(std::int64_t size, std::uint32_t ms);
// "%u".
wxString FormatFrameCount(std::uint32_t count);
