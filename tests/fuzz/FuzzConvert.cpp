// A mutated recording converted by each of the three writers into a scratch file, as the window converts
// it: Start, GetProgress until the end or a failure, delete. The recording's codecs decide whether the video
// is copied or re-encoded, so the seeds hold both kinds. Whatever the bytes, each conversion must end,
// finished or failed, without reading or writing out of bounds; one that never ends counts as a crash.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"

namespace {

using namespace std::chrono_literals;

// A conversion of a small recording ends within a second, even re-encoded; far beyond that it hangs.
constexpr auto kDeadline = 30s;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string ScratchPath(const char* extension) {
    return "/tmp/kx-fuzz-convert-" + std::to_string(getpid()) + extension;
}

bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

template <typename Writer>
void Convert(const std::string& source, const char* extension) {
    const std::string output = ScratchPath(extension);
    {
        Writer convert(Wide(source).c_str(), Wide(output).c_str());
        convert.Start();
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        for (;;) {
            const int progress = convert.GetProgress();
            if (progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED) break;
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the %s conversion never ended (progress %d)\n", extension, progress);
                std::abort();
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    std::remove(output.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source = ScratchPath(".mvr");
    if (!WriteScratch(source, data, size)) return 0;
    Convert<CConvertMkv>(source, ".mkv");
    Convert<CConvertMp4>(source, ".mp4");
    Convert<CConvertAvi>(source, ".avi");
    return 0;
}
