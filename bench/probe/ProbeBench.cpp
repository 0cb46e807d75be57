// bench-probe SOURCE OUTPUT: the probe alone. Constructs the Matroska converter, times its first Start
// (the probe of the whole recording, then opening the output and setting the library playing) and deletes
// it at once. Prints "SECONDS KIB": Start's wall time and the process's peak resident memory when Start
// returned.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "ConvertMkv.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-probe SOURCE OUTPUT\n");
        return 2;
    }
    try {
        auto convert = std::make_unique<CConvertMkv>(std::filesystem::path(argv[1]).wstring().c_str(),
                                                     std::filesystem::path(argv[2]).wstring().c_str());
        const auto start = std::chrono::steady_clock::now();
        const bool started = convert->Start();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        convert.reset();
        if (!started) {
            std::fprintf(stderr, "bench-probe: Start failed\n");
            return 1;
        }
        std::printf("%.2f %ld\n", took.count(), usage.ru_maxrss);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-probe: %s\n", e.what());
    }
    return 1;
}
