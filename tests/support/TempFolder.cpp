#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kxtest {

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kxtest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;  // a file still held open must not turn the end of a test into a crash
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace kxtest
