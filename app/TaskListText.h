#pragma once

#include <wx/string.h>

#include <cstdint>

// The file-name part of a path: everything after its last "/"; a path without one is returned whole, a
// path ending with one gives the empty text. A backslash is an ordinary character here.
wxString GetFileName(const wxString& path);

// Milliseconds as hours, minutes and whole seconds, "%02u:%02u:%02u"; hours are not wrapped, so the largest
// value gives 1193:02:47.
wxString FormatDuration(std::uint32_t ms);
