#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>

// The program file's path in place of GetModuleFileNameW: /proc/self/exe read into a buffer of
// `initialSize` bytes that doubles until the path fits. Empty when the link cannot be read.
std::string ReadExecutablePath(std::size_t initialSize = 260);

// The path cut before its last '/', that '/' not included; a path without '/' gives the empty text.
wxString FolderOfPath(const wxString& path);

// Sets `folder` to the folder of the program file; leaves it as it was when the program's path is unknown.
void GetModuleFolder(wxString& folder);
