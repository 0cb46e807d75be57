#include "OutputName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "PathUtf8.h"

namespace {

// More outputs of one name than anyone keeps in a folder; past it the task fails rather than searching on.
constexpr int kMaxNumber = 9999;

// "name (n).ext": the number goes before the file name's last extension, if it has one.
std::wstring Numbered(const std::wstring& path, int number) {
    const std::size_t slash = path.rfind(L'/');
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot <= nameStart) {
        dot = path.size();
    }
    return path.substr(0, dot) + L" (" + std::to_wstring(number) + L")" + path.substr(dot);
}

}  // namespace

wxString CreateFreeOutput(const wxString& wanted) {
    const std::wstring path = wanted.ToStdWstring();
    for (int number = 1; number <= kMaxNumber; ++number) {
        const std::wstring candidate = number == 1 ? path : Numbered(path, number);
        // O_EXCL: a file, or a symbolic link, under the name is never opened, let alone emptied.
        const int fd = ::open(PathToUtf8(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return wxString(candidate);
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return wxString();
}

void DiscardUnusedOutput(const wxString& path) {
    if (path.empty()) {
        return;
    }
    const std::string name = PathToUtf8(path.ToStdWstring());
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        ::unlink(name.c_str());
    }
}
