// convert-file mkv|mp4|avi SOURCE OUTPUT: constructs the converter of that container, starts it, polls its
// progress every 50 ms until it reports the end or a failure, deletes it, prints the final progress and
// exits 0 for 100, 1 for -1 (2 for wrong arguments or anything else that stops it).
#include <locale.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"

namespace {

// The bytes of an argument in the encoding of the current thread's locale, or none when they are not text
// in it.
std::optional<std::wstring> Decode(const char* arg) {
    std::mbstate_t state{};
    const char* src = arg;
    const std::size_t length = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (length == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    std::wstring wide(length, L'\0');
    state = {};
    src = arg;
    std::mbsrtowcs(wide.data(), &src, length, &state);
    return wide;
}

// A file name as the system hands it over: in the locale's encoding. The C locale knows only ASCII, while
// the names on the disk are UTF-8 in practice: a name it cannot read is read as UTF-8.
std::optional<std::wstring> FileNameArgument(const char* arg) {
    if (auto wide = Decode(arg)) {
        return wide;
    }
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    const locale_t previous = uselocale(utf8);
    auto wide = Decode(arg);
    uselocale(previous);
    freelocale(utf8);
    return wide;
}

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

int Run(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: convert-file mkv|mp4|avi SOURCE OUTPUT\n");
        return 2;
    }
    const std::optional<std::wstring> source = FileNameArgument(argv[2]);
    const std::optional<std::wstring> output = FileNameArgument(argv[3]);
    if (!source || !output) {
        std::fprintf(stderr, "convert-file: \"%s\" is not a file name in the locale's encoding or UTF-8\n",
                     source ? argv[3] : argv[2]);
        return 2;
    }
    std::unique_ptr<CBaseConvert> convert = MakeConverter(argv[1], *source, *output);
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

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "convert-file: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "convert-file: stopped by an unknown error\n");
    }
    return 2;
}
