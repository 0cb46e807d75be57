#include "ModuleFolder.h"

#include <unistd.h>

#include <vector>

std::string ReadExecutablePath(std::size_t initialSize) {
    std::vector<char> buffer(initialSize == 0 ? 1 : initialSize);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return {};
        // readlink truncates silently: a result that fills the buffer may be cut short.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

wxString FolderOfPath(const wxString& path) {
    const int slash = path.Find('/', true);
    return slash == wxNOT_FOUND ? wxString() : path.Left(static_cast<size_t>(slash));
}

void GetModuleFolder(wxString& folder) {
    const std::string path = ReadExecutablePath();
    if (path.empty()) return;
    // The file-name conversion keeps a name that is not valid UTF-8, and gives back its bytes on opening.
    folder = FolderOfPath(wxString(path.data(), *wxConvFileName, path.size()));
}
