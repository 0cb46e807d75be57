/*
 * Text helpers for the task list: the last part of a path, and a millisecond count shown as clock
 * time.
 */
#include "TaskListText.h"

wxString GetFileName(const wxString& path) {
    const size_t slash = path.find_last_of(L'/');
    return slash == wxString::npos ? path : path.substr(slash + 1);
}

wxString FormatDuration(std::uint32_t ms) {
    const unsigned hours = ms / 3600000u;
    // For example, 3725000 ms gives 1 hour with 125000 ms left, which is 2 minutes and 5 seconds:
    // 01:02:05.
    const unsigned minutes = ms % 3600000u / 60000u;
    const unsigned seconds = ms % 3600000u % 60000u / 1000u;
    return wxString::Format(L"%02u:%02u:%02u", hours, minutes, seconds);
}
