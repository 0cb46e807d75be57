#include "ConfigFolder.h"

#include <wx/strconv.h>
#include <wx/utils.h>

#include <cstdlib>

wxString UserConfigFolder() {
    // Taken as the file system spells it, so a folder name that is not valid UTF-8 still works.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return wxString(xdg, *wxConvFileName);
    return wxGetHomeDir() + "/.config";
}
