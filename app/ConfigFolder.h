#pragma once

#include <wx/string.h>

// The user's configuration folder by the XDG rule: $XDG_CONFIG_HOME when it holds an absolute path, otherwise
// $HOME/.config (an empty or relative value is invalid and ignored).
wxString UserConfigFolder();
