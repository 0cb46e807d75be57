// The file that a task's conversion writes into in the window: never one that exists already.
#pragma once

#include <wx/string.h>

// Creates the first free one of `wanted`, "name (2).ext", "name (3).ext", … as an empty file, exclusively,
// so that nothing can take the name between this choice and the conversion; gives its path. Empty when
// none can be created (a folder that is missing or not writable, a name too long).
wxString CreateFreeOutput(const wxString& wanted);

// Removes the file when it is still the empty one that CreateFreeOutput made: a task that ended before its
// converter wrote anything (a source that could not be read, Stop) leaves no file behind.
void DiscardUnusedOutput(const wxString& path);
