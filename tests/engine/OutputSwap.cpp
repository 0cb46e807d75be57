/*
 * Renames a test's replacement onto a writer's output as soon as the output is opened for writing,
 * through link-time wrappers of open and AVIFileOpenW. The globals hold one armed swap under a
 * single lock. The constructor arms it and overwrites any earlier one. The first matching opening
 * disarms it, and Done reports whether the rename succeeded.
 */
#include "OutputSwap.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "AviFile.h"
#include "PathUtf8.h"

namespace {

std::mutex g_lock;
std::optional<std::string> g_output;  // under g_lock, as are the two below
std::string g_replacement;
bool g_done = false;

void SwapIfArmed(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Paths compare as exact strings, so the output must be spelled as the writer spells it. The
    // swap is disarmed even when the rename fails, so only the first matching opening is tried.
    if (g_output && *g_output == path) {
        g_done = std::rename(g_replacement.c_str(), path.c_str()) == 0;
        g_output.reset();
    }
}

}  // namespace

OutputSwap::OutputSwap(const std::filesystem::path& output, const std::filesystem::path& replacement) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_output = output.string();
    g_replacement = replacement.string();
    g_done = false;
}

OutputSwap::~OutputSwap() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_output.reset();
}

bool OutputSwap::Done() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_done;
}

extern "C" {

int __real_open(const char* path, int flags, ...);
HRESULT __real_AVIFileOpenW(PAVIFILE* file, const wchar_t* path, UINT mode, const void* handlerClass);

// open's mode argument is there only when the call creates a file.
int __wrap_open(const char* path, int flags, ...) {
    int mode = 0;
    // O_TMPFILE includes the O_DIRECTORY bit, so it is tested against its whole mask.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    const int fd = __real_open(path, flags, mode);
    // An O_TMPFILE opening has no name to swap, so only O_CREAT openings are passed on.
    if (fd >= 0 && (flags & O_CREAT) != 0) {
        SwapIfArmed(path);
    }
    return fd;
}

HRESULT __wrap_AVIFileOpenW(PAVIFILE* file, const wchar_t* path, UINT mode, const void* handlerClass) {
    const HRESULT opened = __real_AVIFileOpenW(file, path, mode, handlerClass);
    if (opened == AVIERR_OK) {
        SwapIfArmed(PathToUtf8(path));
    }
    return opened;
}

}  // extern "C"
