/*
 * Records every call the engine makes into the playback library through the link-time wrappers
 * below and forwards each call to the real function, so tests can read back what was asked and
 * replace attribute answers. The call log, the faked attributes, the per-attribute actions and the
 * probe action all sit behind one mutex. The wrappers copy an action out under the lock and run it
 * unlocked, so an action may itself register fakes or log calls without blocking on the mutex. A
 * faked attribute is answered here, and the real library is never asked for it.
 */
#include "PlayCallLog.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "MivraSDK.h"

namespace {

// One replacement answer: value is written into the caller's buffer and result is returned in
// place of the library's code.
struct Fake {
    std::int64_t value;
    int result;
};

std::mutex g_mutex;
std::vector<PlayCall> g_calls;
std::map<int, Fake> g_fakes;
std::map<int, std::function<void()>> g_actions;
std::function<void()> g_probeAction;

void Log(PlayCall call) {
    std::lock_guard lock(g_mutex);
    g_calls.push_back(std::move(call));
}

}  // namespace

void ClearPlayCalls() {
    std::lock_guard lock(g_mutex);
    g_calls.clear();
}

// Returns a copy, so callers iterate without holding the lock while wrappers on other threads keep
// appending.
std::vector<PlayCall> PlayCalls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

int CountPlayCalls(const std::string& function) {
    int count = 0;
    for (const PlayCall& call : PlayCalls()) {
        count += call.function == function ? 1 : 0;
    }
    return count;
}

// id and value must both match; for Play_SetControl, value is the first int of the control buffer,
// or 0 when it was null.
bool HasPlayCall(const std::string& function, int id, int value) {
    for (const PlayCall& call : PlayCalls()) {
        if (call.function == function && call.id == id && call.value == value) {
            return true;
        }
    }
    return false;
}

void FakeAttribute(int id, std::int64_t value, int result) {
    std::lock_guard lock(g_mutex);
    // A second fake for the same id replaces the first.
    g_fakes[id] = Fake{value, result};
}

void WhileReadingAttribute(int id, std::function<void()> action) {
    std::lock_guard lock(g_mutex);
    g_actions[id] = std::move(action);
}

void BeforeProbeFrame(std::function<void()> action) {
    std::lock_guard lock(g_mutex);
    g_probeAction = std::move(action);
}

// Leaves the call log alone; ClearPlayCalls empties that separately.
void ClearFakeAttributes() {
    std::lock_guard lock(g_mutex);
    g_fakes.clear();
    g_actions.clear();
    g_probeAction = nullptr;
}

extern "C" {

int __real_Play_CreateW(PLAY_HANDLE* player, const PlayCreateParams* params);
int __real_Play_SetControl(PLAY_HANDLE player, int id, const int* value, int size);
int __real_Play_GetAttribute(PLAY_HANDLE player, int id, void* value, int* size);
int __real_Play_GetDecodeFrame(PLAY_HANDLE player, int reserved, DecodedFrame** frame);
int __real_Play_FreeDecodeFrame(PLAY_HANDLE player, DecodedFrame* frame);
int __real_Play_RegisterCallbackFunction(PLAY_HANDLE player, int type, const PlayCallbackRecord* record,
                                         int size);
int __real_Play_Release(PLAY_HANDLE player);

int __wrap_Play_CreateW(PLAY_HANDLE* player, const PlayCreateParams* params) {
    Log({"Play_CreateW", 0, 0, 0, params != nullptr ? params->size : 0});
    return __real_Play_CreateW(player, params);
}

int __wrap_Play_SetControl(PLAY_HANDLE player, int id, const int* value, int size) {
    // Only the first int of the control buffer is logged.
    Log({"Play_SetControl", id, value != nullptr ? *value : 0, 0, size});
    return __real_Play_SetControl(player, id, value, size);
}

int __wrap_Play_GetAttribute(PLAY_HANDLE player, int id, void* value, int* size) {
    // The logged size is the caller's buffer size before any answer is written into it.
    Log({"Play_GetAttribute", id, 0, 0, size != nullptr ? *size : 0});
    std::function<void()> action;
    {
        std::lock_guard lock(g_mutex);
        if (auto found = g_actions.find(id); found != g_actions.end()) {
            action = found->second;
        }
    }
    if (action) {
        action();
    }
    {
        std::lock_guard lock(g_mutex);
        // The fake applies only when both buffer and size are given; otherwise the real library
        // answers even for a faked id. A size of 4 gets the value narrowed to 32 bits, so a fake
        // of 5 writes 5. Any size other than 4 or 8 writes nothing but still returns the fake's
        // result.
        if (auto fake = g_fakes.find(id); fake != g_fakes.end() && value != nullptr && size != nullptr) {
            if (*size == 8) {
                std::memcpy(value, &fake->second.value, 8);
            } else if (*size == 4) {
                const auto narrow = static_cast<std::int32_t>(fake->second.value);
                std::memcpy(value, &narrow, 4);
            }
            return fake->second.result;
        }
    }
    return __real_Play_GetAttribute(player, id, value, size);
}

int __wrap_Play_GetDecodeFrame(PLAY_HANDLE player, int reserved, DecodedFrame** frame) {
    Log({"Play_GetDecodeFrame", 0, 0, 0, 0});
    std::function<void()> action;
    {
        std::lock_guard lock(g_mutex);
        // Runs before every pull, including one that finds the end of the file.
        action = g_probeAction;
    }
    if (action) {
        action();
    }
    return __real_Play_GetDecodeFrame(player, reserved, frame);
}

int __wrap_Play_FreeDecodeFrame(PLAY_HANDLE player, DecodedFrame* frame) {
    Log({"Play_FreeDecodeFrame", 0, 0, 0, 0});
    return __real_Play_FreeDecodeFrame(player, frame);
}

int __wrap_Play_RegisterCallbackFunction(PLAY_HANDLE player, int type, const PlayCallbackRecord* record,
                                         int size) {
    // The callback type goes in id and the record's picture format in fourcc.
    Log({"Play_RegisterCallbackFunction", type, 0, record != nullptr ? record->fourcc : 0u, size});
    return __real_Play_RegisterCallbackFunction(player, type, record, size);
}

int __wrap_Play_Release(PLAY_HANDLE player) {
    Log({"Play_Release", 0, 0, 0, 0});
    return __real_Play_Release(player);
}

}  // extern "C"
