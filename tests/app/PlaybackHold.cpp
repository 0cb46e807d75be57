#include "PlaybackHold.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "MivraSDK.h"

extern "C" {
int __real_Play_RegisterCallbackFunction(PLAY_HANDLE player, int type, const PlayCallbackRecord* record,
                                         int size);
int __real_Play_Release(PLAY_HANDLE player);
int __real_Play_GetDecodeFrame(PLAY_HANDLE player, int reserved, DecodedFrame** frame);
}

namespace {

// One player's frame callback as the converter registered it, and how many frames it has seen. Written by
// the window thread at registration; the count is the library thread's.
struct Held {
    PLAY_HANDLE player = nullptr;
    void* callback = nullptr;
    void* user = nullptr;
    std::atomic<int> limit = 0;   // written at registration and by the test, read by the library thread
    std::atomic<int> frames = 0;  // written by the library thread, read by the test
};

std::mutex g_mutex;                                      // guards g_players and g_probed
std::map<PLAY_HANDLE, std::unique_ptr<Held>> g_players;  // by player; outlives every callback of it
std::atomic<int> g_limit = 0;                            // written by the test, read at registration
std::atomic<int> g_held = 0;                             // written by library threads, read by the test
// The probe's crawl: set by the test, read by the probing threads.
std::atomic<int> g_crawlAfter = 0;
std::atomic<int> g_crawlDelayMs = 0;
std::atomic<int> g_probeFrames = 0;    // written by probing threads, read by the test
std::atomic<bool> g_crawling = false;  // likewise
std::map<PLAY_HANDLE, int> g_probed;   // frames read by each player's probe; under g_mutex
// The playback's crawl: set by the test, read by the library threads.
std::atomic<int> g_playCrawlAfter = 0;
std::atomic<int> g_playCrawlDelayMs = 0;
std::atomic<int> g_played = 0;  // frame callbacks; written by library threads, read by the test

void CountFrame(Held& held) {
    ++g_played;
    if (g_playCrawlDelayMs.load() > 0 && held.frames.load() >= g_playCrawlAfter.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_playCrawlDelayMs.load()));
    }
    if (++held.frames != held.limit) return;
    const int pause = PLAY_STATE_PAUSE;
    // Only this thread pauses and no lock is held: a converter pausing or releasing the player
    // meanwhile is never waited on here.
    Play_SetControl(held.player, PLAY_CONTROL_STATE, &pause, sizeof pause);
    ++g_held;
}

void OnStreamFrame(PLAY_HANDLE player, const FrameInfo* frame, void* user) {
    Held& held = *static_cast<Held*>(user);
    reinterpret_cast<PlayStreamFrameCallback>(held.callback)(player, frame, held.user);
    CountFrame(held);
}

void OnDecodedFrame(PLAY_HANDLE player, const DecodedFrame* frame, void* user) {
    Held& held = *static_cast<Held*>(user);
    reinterpret_cast<PlayDecodedFrameCallback>(held.callback)(player, frame, held.user);
    CountFrame(held);
}

}  // namespace

extern "C" int __wrap_Play_RegisterCallbackFunction(PLAY_HANDLE player, int type,
                                                    const PlayCallbackRecord* record, int size) {
    const bool frames = type == PLAY_CALLBACK_STREAM_FRAME || type == PLAY_CALLBACK_DECODED_FRAME;
    if (!frames || record == nullptr || (g_limit.load() == 0 && g_playCrawlDelayMs.load() == 0)) {
        return __real_Play_RegisterCallbackFunction(player, type, record, size);
    }
    Held* held = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto& slot = g_players[player];
        if (!slot) {
            slot = std::make_unique<Held>();
            slot->player = player;
            slot->limit = g_limit.load();
        }
        held = slot.get();
    }
    // A resume registers again: the count goes on, so the player is held once unless held again.
    held->callback = record->callback;
    held->user = record->user;
    PlayCallbackRecord wrapped = *record;
    wrapped.callback = type == PLAY_CALLBACK_STREAM_FRAME ? reinterpret_cast<void*>(&OnStreamFrame)
                                                          : reinterpret_cast<void*>(&OnDecodedFrame);
    wrapped.user = held;
    return __real_Play_RegisterCallbackFunction(player, type, &wrapped, sizeof wrapped);
}

extern "C" int __wrap_Play_Release(PLAY_HANDLE player) {
    const int result = __real_Play_Release(player);
    // No callback follows a release: the player's record can go, and a new player may reuse its handle.
    std::lock_guard lock(g_mutex);
    g_players.erase(player);
    g_probed.erase(player);
    return result;
}

extern "C" int __wrap_Play_GetDecodeFrame(PLAY_HANDLE player, int reserved, DecodedFrame** frame) {
    int read = 0;
    {
        std::lock_guard lock(g_mutex);
        read = g_probed[player]++;
    }
    if (g_crawlAfter.load() > 0 && read >= g_crawlAfter.load()) {
        g_crawling = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_crawlDelayMs.load()));
    }
    const int result = __real_Play_GetDecodeFrame(player, reserved, frame);
    if (result >= 0) ++g_probeFrames;
    return result;
}

namespace kxtest {

void HoldPlayersAfterFrames(int frames) {
    g_limit = frames;
    g_held = 0;
}

int HeldPlayers() { return g_held.load(); }

void CrawlProbesAfterFrames(int frames, int delayMs) {
    g_crawlAfter = frames;
    g_crawlDelayMs = delayMs;
    g_probeFrames = 0;
    g_crawling = false;
}

int ProbeFramesRead() { return g_probeFrames.load(); }

bool ProbeCrawling() { return g_crawling.load(); }

void CrawlPlaybackAfterFrames(int frames, int delayMs) {
    g_playCrawlAfter = frames;
    g_playCrawlDelayMs = delayMs;
    g_played = 0;
}

int FramesPlayed() { return g_played.load(); }

void HoldAgainAfterFrames(int frames) {
    std::lock_guard lock(g_mutex);
    for (auto& [player, held] : g_players) held->limit = held->frames.load() + frames;
}

}  // namespace kxtest
