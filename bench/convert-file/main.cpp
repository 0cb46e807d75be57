// convert-file mkv|mp4|avi SOURCE OUTPUT: constructs the converter of that container, starts it, polls its
// progress every 50 ms until it reports the end or a failure, deletes it, prints the final progress and
// exits 0 for 100, 1 for -1 (2 for wrong arguments).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"

namespace {

std::unique_ptr<CBaseConvert> MakeConverter(const char* container, const std::wstring& source,
                                            const std::wstring& output) {
    if (std::strcmp(container, "mkv") == 0) {
        return std::make_unique<CConvertMkv>(source.c_str(), output.c_str());
    }
    if (std::strcmp(container, "mp4") == 0) {
        return std::make_unique<CConvertMp4>(source.c_str(), output.c_str());
    }
    if (std::strcmp(container, "avi") == 0) {
        return std::make_unique<CConvertAvi>(source.c_str(), output.c_str());
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: convert-file mkv|mp4|avi SOURCE OUTPUT\n");
        return 2;
    }
    std::unique_ptr<CBaseConvert> convert = MakeConverter(argv[1], std::filesystem::path(argv[2]).wstring(),
                                                          std::filesystem::path(argv[3]).wstring());
    if (!convert) {
        std::fprintf(stderr, "convert-file: no converter for \"%s\"\n", argv[1]);
        return 2;
    }
    convert->Start();
    int progress = convert->GetProgress();
    while (progress != CONVERT_PROGRESS_DONE && progress != CONVERT_PROGRESS_FAILED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        progress = convert->GetProgress();
    }
    convert.reset();
    std::printf("%d\n", progress);
    return progress == CONVERT_PROGRESS_DONE ? 0 : 1;
}
