// A mutated recording through the playback library's public calls: open, probe to the end, replay in
// decoded and in stream mode, and the file-information index. Whatever the bytes, every call must return
// (a failure is fine), and nothing may read or write out of bounds.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "MivraSDK.h"

namespace {

using namespace std::chrono_literals;

// A replay of a small recording ends within milliseconds; far beyond that it hangs.
constexpr auto kDeadline = 20s;
// Upper bound on the frames Probe pulls, so its loop ends even when Play_GetDecodeFrame never
// reports a failure.
constexpr int kMaxProbeFrames = 100000;

// Each char becomes one wchar_t of the same value, which keeps ASCII text such as ScratchPath's
// name intact; multibyte sequences are not decoded.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The pid in the name gives each fuzzing process its own file, so parallel processes do not
// overwrite each other's input; the name is built on the first call and reused for every input.
const std::string& ScratchPath() {
    static const std::string path = "/tmp/kx-fuzz-recording-" + std::to_string(getpid()) + ".mvr";
    return path;
}

// Truncates and rewrites the scratch file with the whole input. fclose runs before ok is tested,
// so the file is closed even after a short write; any failed open, write or close makes the caller
// skip the input.
bool WriteScratch(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Play_SetControl takes its value by pointer and size; passing a copy of the int gives the 4 bytes
// the library expects for mode and state (ApiArgumentsTest shows sizes 8 and 2 refused).
int SetControl(PLAY_HANDLE player, int id, int value) {
    return Play_SetControl(player, id, &value, sizeof value);
}

// Touches every byte the library hands out, so that a frame pointing past its buffer shows.
struct Sums {
    // Written by the library's playback thread, read by nothing but the sanitizers.
    std::atomic<uint32_t> sum{0};

    // Sums into a local first, so each buffer costs one atomic add. A null pointer or a size of
    // zero or less adds nothing; any other size makes every byte up to it be read, which is what
    // exposes a length that runs past its buffer.
    void Add(const unsigned char* data, int64_t size) {
        uint32_t s = 0;
        for (int64_t i = 0; data != nullptr && i < size; ++i) s += data[i];
        sum += s;
    }
};

void OnStream(PLAY_HANDLE, const FrameInfo* frame, void* user) {
    if (frame != nullptr) static_cast<Sums*>(user)->Add(frame->data, frame->dataSize);
}

// Used both as the decoded-mode callback and directly by Probe. Without frameInfo neither payload
// nor picture is read; the PCM bytes are summed in every case, and Add skips a null pcm.
void OnDecoded(PLAY_HANDLE, const DecodedFrame* frame, void* user) {
    if (frame == nullptr) return;
    auto* sums = static_cast<Sums*>(user);
    if (frame->frameInfo != nullptr) {
        sums->Add(frame->frameInfo->data, frame->frameInfo->dataSize);
        const FrameInfo& info = *frame->frameInfo;
        if (frame->picture != nullptr && info.width > 0) {
            // YV12 of the stride times the delivered height: the library line-doubles half-height pictures.
            const bool half =
                (info.width == 704 || info.width == 720) && (info.height == 240 || info.height == 288);
            // Example: 704x240 counts as half height, so 480 rows are read; with a luma stride of
            // 704 that is 704 * 480 * 3 / 2 = 506880 bytes.
            const int64_t height = half ? 2 * info.height : info.height;
            // The int64_t start keeps stride times height times 3 from overflowing int before the
            // division.
            sums->Add(frame->picture, int64_t{frame->lumaStride} * height * 3 / 2);
        }
    }
    sums->Add(reinterpret_cast<const unsigned char*>(frame->pcm), frame->pcmBytes);
}

void OnEnd(PLAY_HANDLE, void*) {}

// Pulls frames synchronously until the library fails a call (end of file or error) or the cap is
// reached, freeing each frame after it is read. If probe mode cannot be set, nothing else is done;
// otherwise the player is returned to after-probe mode, as AudioDecodingTest does before choosing
// a playback mode.
void Probe(PLAY_HANDLE player, Sums& sums) {
    if (SetControl(player, PLAY_CONTROL_MODE, PLAY_MODE_PROBE) < 0) return;
    for (int i = 0; i < kMaxProbeFrames; ++i) {
        DecodedFrame* frame = nullptr;
        if (Play_GetDecodeFrame(player, 0, &frame) < 0) break;
        OnDecoded(player, frame, &sums);
        Play_FreeDecodeFrame(player, frame);
    }
    SetControl(player, PLAY_CONTROL_MODE, PLAY_MODE_AFTER_PROBE);
}

// Registers the callback that matches the mode (decoded mode asks for YV12, the one picture format
// accepted), starts playback and polls END_REACHED every millisecond. A failed setup step returns
// before playing; a failed poll ends the wait; only a player that is still running after kDeadline
// aborts.
void Replay(PLAY_HANDLE player, int mode, Sums& sums) {
    const bool decoded = mode == PLAY_MODE_DECODED;
    PlayCallbackRecord frames{
        decoded ? reinterpret_cast<void*>(&OnDecoded) : reinterpret_cast<void*>(&OnStream), &sums,
        decoded ? PLAY_FOURCC_YV12 : 0u, 0};
    // End is detected by polling END_REACHED, so this callback only has to exist and gets no user
    // data.
    PlayCallbackRecord end{reinterpret_cast<void*>(&OnEnd), nullptr, 0, 0};
    if (Play_RegisterCallbackFunction(player,
                                      decoded ? PLAY_CALLBACK_DECODED_FRAME : PLAY_CALLBACK_STREAM_FRAME,
                                      &frames, sizeof frames) < 0 ||
        Play_RegisterCallbackFunction(player, PLAY_CALLBACK_END, &end, sizeof end) < 0 ||
        SetControl(player, PLAY_CONTROL_MODE, mode) < 0 ||
        SetControl(player, PLAY_CONTROL_STATE, PLAY_STATE_PLAY) < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        int32_t reached = 0;
        int size = sizeof reached;
        if (Play_GetAttribute(player, PLAY_ATTR_END_REACHED, &reached, &size) < 0 || reached != 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "playback never ended\n");
            std::abort();
        }
        std::this_thread::sleep_for(1ms);
    }
    // The position is read after the end only to exercise that attribute; its result is ignored.
    int64_t position = 0;
    int size = sizeof position;
    Play_GetAttribute(player, PLAY_ATTR_POSITION, &position, &size);
    SetControl(player, PLAY_CONTROL_STATE, PLAY_STATE_STOP);
}

// A fresh player per mode, so each replay starts from an unprobed file. A size of 32 is the
// smallest Play_CreateW accepts. sums is declared after the player and outlives Play_Release, so
// callbacks registered with its address stay valid until the release returns.
void PlayRecording(const std::wstring& path, int mode) {
    PlayCreateParams params{};
    params.size = 32;
    params.one = 1;
    params.path = path.c_str();
    params.one2 = 1;
    PLAY_HANDLE player = nullptr;
    // A file the library refuses to open is a normal outcome; there is nothing to release.
    if (Play_CreateW(&player, &params) < 0) return;
    Sums sums;
    float rate = 0;
    int size = sizeof rate;
    Play_GetAttribute(player, PLAY_ATTR_FRAME_RATE, &rate, &size);
    Probe(player, sums);
    Replay(player, mode, sums);
    Play_Release(player);
}

// The flag is atomic because the polling loop reads it while the completion callback may set it
// from another thread.
struct IndexDone {
    std::atomic<bool> done{false};
    static void OnCompleted(PLAY2_HANDLE, void* user) { static_cast<IndexDone*>(user)->done = true; }
};

// Waits for the index only if the completion callback could be registered; then calls every
// information getter and ignores their results, since only their returning within bounds matters.
// The callback is unregistered before closing because index lives on this stack frame.
void ReadFileInformation(const std::wstring& path) {
    PLAY2_HANDLE file = nullptr;
    if (KX_PLAY2_OpenFileW(&file, path.c_str()) < 0) return;
    IndexDone index;
    if (KX_PLAY2_RegisterFileIndexCompletedCallback(file, &IndexDone::OnCompleted, &index) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!index.done) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the file index never completed\n");
                std::abort();
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    int32_t width = 0, height = 0;
    float rate = 0;
    int64_t size = 0;
    uint32_t frames = 0, duration = 0;
    KX_PLAY2_GetPictureSize(file, &width, &height);
    KX_PLAY2_GetVideoFrameRate(file, &rate);
    KX_PLAY2_GetFileSize(file, &size);
    KX_PLAY2_GetFileVideoFrameCount(file, &frames);
    KX_PLAY2_GetFileDuration(file, &duration);
    KX_PLAY2_RegisterFileIndexCompletedCallback(file, nullptr, nullptr);
    KX_PLAY2_Close(file);
}

}  // namespace

// An input that cannot be written is skipped; each run rewrites the same scratch file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteScratch(data, size)) return 0;
    const std::wstring path = Wide(ScratchPath());
    // Both replay modes on every input: stream mode hands out the records, decoded mode decodes them.
    PlayRecording(path, PLAY_MODE_DECODED);
    PlayRecording(path, PLAY_MODE_STREAM);
    ReadFileInformation(path);
    return 0;
}
