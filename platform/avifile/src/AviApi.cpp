// The AVIFile calls: reference-counted file and stream objects around one AviWriter each. A file's calls
// are serialised by its own lock, so its streams may be written from different threads.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "AviFile.h"
#include "AviFileTesting.h"
#include "AviWriter.h"
#include "PathUtf8.h"

struct AviFileObject {
    std::mutex lock;
    kxavi::AviWriter writer;  // under lock
    ULONG references = 1;     // under lock: the caller's, and one for each stream not yet released
};

struct AviStreamObject {
    AviFileObject* file = nullptr;
    int index = 0;
    ULONG references = 1;  // under the file's lock
};

namespace {

std::atomic<std::uint32_t> g_riffLimit{kxavi::kMaxRiffLimit};
std::atomic<int> g_initCount{0};

// Drops one reference of the file; the last one completes it, and says whether it could. Called with the
// file's lock held, which it releases.
ULONG ReleaseFile(AviFileObject* file, std::unique_lock<std::mutex>& held) {
    const ULONG left = --file->references;
    if (left == 0) {
        const bool completed = file->writer.Complete();
        held.unlock();
        delete file;
        return completed ? 0 : AVIFILE_RELEASE_FAILED;
    }
    return left;
}

}  // namespace

extern "C" {

void AVIFileInit(void) { ++g_initCount; }

void AVIFileExit(void) {
    int count = g_initCount.load();
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {
    }
}

HRESULT AVIFileOpenW(PAVIFILE* file, const wchar_t* path, UINT mode, const void* handlerClass) {
    if (file == nullptr) {
        return AVIERR_BADPARAM;
    }
    *file = nullptr;
    if (path == nullptr || handlerClass != nullptr) {
        return AVIERR_BADPARAM;
    }
    if ((mode & OF_WRITE) == 0 || (mode & OF_CREATE) == 0) {
        return AVIERR_UNSUPPORTED;
    }
    const std::string utf8 = PathToUtf8(path);
    if (utf8.empty()) {
        return AVIERR_FILEOPEN;
    }
    auto* object = new (std::nothrow) AviFileObject;
    if (object == nullptr) {
        return AVIERR_MEMORY;
    }
    const HRESULT opened = object->writer.Open(utf8, g_riffLimit.load());
    if (opened != AVIERR_OK) {
        delete object;
        return opened;
    }
    *file = object;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOW* info) {
    if (stream == nullptr) {
        return AVIERR_BADPARAM;
    }
    *stream = nullptr;
    if (file == nullptr || info == nullptr) {
        return AVIERR_BADPARAM;
    }
    try {
        auto object = std::make_unique<AviStreamObject>();
        std::lock_guard<std::mutex> guard(file->lock);
        const HRESULT added = file->writer.AddStream(*info, &object->index);
        if (added != AVIERR_OK) {
            return added;
        }
        object->file = file;
        ++file->references;
        *stream = object.release();
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size) {
    if (stream == nullptr) {
        return AVIERR_BADPARAM;
    }
    try {
        std::lock_guard<std::mutex> guard(stream->file->lock);
        return stream->file->writer.SetFormat(stream->index, position, format, size);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* data, LONG size, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) {
    if (samplesWritten != nullptr) {
        *samplesWritten = 0;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    if (stream == nullptr || start < 0 || samples < 0) {
        return AVIERR_BADPARAM;
    }
    try {
        std::lock_guard<std::mutex> guard(stream->file->lock);
        const HRESULT written = stream->file->writer.Write(stream->index, data, size, flags, samplesWritten);
        if (written == AVIERR_OK && bytesWritten != nullptr) {
            *bytesWritten = size;
        }
        return written;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
    if (stream == nullptr) {
        return 0;
    }
    AviFileObject* file = stream->file;
    std::unique_lock<std::mutex> held(file->lock);
    const ULONG left = --stream->references;
    if (left == 0) {
        delete stream;
        // The stream may hold the file's last reference; a completion that failed is reported here then.
        if (ReleaseFile(file, held) == AVIFILE_RELEASE_FAILED) {
            return AVIFILE_RELEASE_FAILED;
        }
    }
    return left;
}

ULONG AVIFileRelease(PAVIFILE file) {
    if (file == nullptr) {
        return 0;
    }
    std::unique_lock<std::mutex> held(file->lock);
    return ReleaseFile(file, held);
}

HRESULT AVIFileStat(PAVIFILE file, struct stat* st) {
    if (file == nullptr || st == nullptr) {
        return AVIERR_BADPARAM;
    }
    std::lock_guard<std::mutex> guard(file->lock);
    return file->writer.Stat(st) ? AVIERR_OK : AVIERR_FILEOPEN;
}

uint32_t AVIFileSetRiffLimit(uint32_t bytes) {
    const std::uint32_t limit = bytes == 0 ? kxavi::kMaxRiffLimit : std::min(bytes, kxavi::kMaxRiffLimit);
    return g_riffLimit.exchange(limit);
}

}  // extern "C"
