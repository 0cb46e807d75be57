// bench-stream-replay RECORDING: how fast stream mode replays a recording (callbacks that do nothing),
// against reading the same file with fread in 1 MiB blocks, in the same run. Each is measured three times,
// alternating, so that both see the same page cache; the best of each counts.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MivraSDK.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Seconds for one sequential read of the file; negative when it cannot be read.
double PlainRead(const char* path, long long& bytes) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, "rb"));
    if (!file) {
        return -1;
    }
    std::vector<char> block(size_t{1} << 20);
    bytes = 0;
    const auto start = Clock::now();
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
        bytes += static_cast<long long>(n);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct EndSignal {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;  // written by the library's thread, read by main; under mutex
};

void OnFrame(PLAY_HANDLE, const FrameInfo*, void*) {}

void OnEnd(PLAY_HANDLE, void* user) {
    auto* signal = static_cast<EndSignal*>(user);
    std::lock_guard lock(signal->mutex);
    signal->done = true;
    signal->ended.notify_all();
}

std::wstring Widen(const char* path) {
    // The benchmark's paths are plain ASCII in practice; bytes beyond it are passed through as they are.
    std::wstring wide;
    for (const char* p = path; *p != '\0'; ++p) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    return wide;
}

// Seconds from creating the player to the end of its stream-mode playback; negative on a failure.
double StreamReplay(const char* path, long long& bytes) {
    const std::wstring wide = Widen(path);
    PlayCreateParams params{32, {}, 1, wide.c_str(), 1};
    EndSignal signal;
    const auto start = Clock::now();
    PLAY_HANDLE player = nullptr;
    if (Play_CreateW(&player, &params) < 0) {
        return -1;
    }
    const int mode = PLAY_MODE_STREAM;
    const int play = PLAY_STATE_PLAY;
    PlayCallbackRecord frame{reinterpret_cast<void*>(&OnFrame), nullptr, 0, 0};
    PlayCallbackRecord end{reinterpret_cast<void*>(&OnEnd), &signal, 0, 0};
    Play_SetControl(player, PLAY_CONTROL_MODE, &mode, sizeof mode);
    Play_RegisterCallbackFunction(player, PLAY_CALLBACK_STREAM_FRAME, &frame, sizeof frame);
    Play_RegisterCallbackFunction(player, PLAY_CALLBACK_END, &end, sizeof end);
    Play_SetControl(player, PLAY_CONTROL_STATE, &play, sizeof play);
    {
        std::unique_lock lock(signal.mutex);
        signal.ended.wait(lock, [&] { return signal.done; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int64_t position = 0;
    int size = sizeof position;
    Play_GetAttribute(player, PLAY_ATTR_POSITION, &position, &size);
    bytes = position;
    Play_Release(player);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORDING\n", argv[0]);
        return 2;
    }
    double bestRead = 1e300;
    double bestReplay = 1e300;
    long long readBytes = 0;
    long long replayBytes = 0;
    for (int round = 0; round < 3; ++round) {
        const double read = PlainRead(argv[1], readBytes);
        const double replay = StreamReplay(argv[1], replayBytes);
        if (read < 0 || replay < 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        bestRead = std::min(bestRead, read);
        bestReplay = std::min(bestReplay, replay);
    }
    const double readRate = static_cast<double>(readBytes) / bestRead / 1e6;
    const double replayRate = static_cast<double>(replayBytes) / bestReplay / 1e6;
    std::printf("file:            %s (%lld bytes, %lld in whole records)\n", argv[1], readBytes, replayBytes);
    std::printf("plain read:      %.1f MB/s\n", readRate);
    std::printf("stream replay:   %.1f MB/s\n", replayRate);
    std::printf("ratio:           %.2f (target >= 0.80)\n", replayRate / readRate);
    return 0;
}
