// The exported file-information functions: argument checks, then the file.
#include "Guarded.h"
#include "HandleRegistry.h"
#include "InfoFile.h"
#include "MivraSDK.h"
#include "PathUtf8.h"

namespace {

using mivra::Guarded;
using mivra::InfoFile;

// A function-local static, so the registry is built on first use and every exported function in
// this file shares one map of open files, apart from the players' map.
mivra::HandleRegistry<InfoFile>& Files() {
    static mivra::HandleRegistry<InfoFile> files;
    return files;
}

// Runs `body` on the file behind the handle; PLAY_E_INVALID_ARG for a handle that is no open file.
template <typename Body>
int OnFile(PLAY2_HANDLE handle, Body body) {
    // The shared pointer held across `body` keeps the file alive even if a Close on another thread
    // removes it meanwhile. Guarded turns bad_alloc and system_error into PLAY_E_NO_MEMORY.
    return Guarded([&] {
        const std::shared_ptr<InfoFile> file = Files().Find(handle);
        return file == nullptr ? PLAY_E_INVALID_ARG : body(*file);
    });
}

}  // namespace

extern "C" {

MIVRA_API int KX_PLAY2_OpenFileW(PLAY2_HANDLE* file, const wchar_t* path) {
    return Guarded([&] {
        if (file == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        *file = nullptr;
        if (path == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        const std::string utf8 = PathToUtf8(path);
        // A path that yields no UTF-8 is reported as an open failure, not as a bad argument.
        if (utf8.empty()) {
            return PLAY_E_OPEN;
        }
        std::unique_ptr<InfoFile> opened;
        // On success the index thread is already running; on failure `opened` stays empty and
        // *file stays null.
        const int result = InfoFile::Open(utf8, opened);
        if (result == PLAY_OK) {
            *file = Files().Add(std::move(opened));
        }
        return result;
    });
}

MIVRA_API int KX_PLAY2_RegisterDecodeCallback(PLAY2_HANDLE file, int32_t /*reserved*/,
                                              Play2DecodeCallback callback, void* user) {
    return OnFile(file, [&](InfoFile& f) { return f.RegisterDecodeCallback(callback, user); });
}

// From a callback of this same file, Play, Stop and Close return PLAY_E_STATE instead of waiting
// on their own thread.
MIVRA_API int KX_PLAY2_Play(PLAY2_HANDLE file) {
    return OnFile(file, [](InfoFile& f) { return f.Play(); });
}

MIVRA_API int KX_PLAY2_Stop(PLAY2_HANDLE file) {
    return OnFile(file, [](InfoFile& f) { return f.Stop(); });
}

MIVRA_API int KX_PLAY2_RegisterFileIndexCompletedCallback(PLAY2_HANDLE file,
                                                          Play2IndexCompletedCallback callback, void* user) {
    return OnFile(file, [&](InfoFile& f) { return f.RegisterIndexCompleted(callback, user); });
}

// Null outputs are checked only after the handle is found; either way the result is
// PLAY_E_INVALID_ARG. Until the index is complete the result is PLAY_E_STATE.
MIVRA_API int KX_PLAY2_GetPictureSize(PLAY2_HANDLE file, int32_t* width, int32_t* height) {
    return OnFile(file, [&](InfoFile& f) {
        return width == nullptr || height == nullptr ? PLAY_E_INVALID_ARG : f.PictureSize(*width, *height);
    });
}

// The header's rate is used when it is positive; otherwise the measured rate, which needs the
// complete index.
MIVRA_API int KX_PLAY2_GetVideoFrameRate(PLAY2_HANDLE file, float* rate) {
    return OnFile(file,
                  [&](InfoFile& f) { return rate == nullptr ? PLAY_E_INVALID_ARG : f.FrameRate(*rate); });
}

// Needs no index, so it works as soon as the file is open.
MIVRA_API int KX_PLAY2_GetFileSize(PLAY2_HANDLE file, int64_t* size) {
    return OnFile(file, [&](InfoFile& f) {
        if (size == nullptr) {
            return PLAY_E_INVALID_ARG;
        }
        *size = f.FileSize();
        return PLAY_OK;
    });
}

MIVRA_API int KX_PLAY2_GetFileVideoFrameCount(PLAY2_HANDLE file, uint32_t* count) {
    return OnFile(
        file, [&](InfoFile& f) { return count == nullptr ? PLAY_E_INVALID_ARG : f.VideoFrameCount(*count); });
}

MIVRA_API int KX_PLAY2_GetFileDuration(PLAY2_HANDLE file, uint32_t* duration) {
    return OnFile(
        file, [&](InfoFile& f) { return duration == nullptr ? PLAY_E_INVALID_ARG : f.Duration(*duration); });
}

// The handle is removed only after Shutdown succeeds, so a Close from a callback leaves it usable.
// `f` outlives the removal through the pointer OnFile holds.
MIVRA_API int KX_PLAY2_Close(PLAY2_HANDLE file) {
    return OnFile(file, [&](InfoFile& f) {
        const int result = f.Shutdown();
        if (result == PLAY_OK) {
            Files().Remove(file);
        }
        return result;
    });
}

}  // extern "C"
