// One open recording: the reader, the probe pass on the caller's thread, and the playback thread that
// hands every record to the registered callbacks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FrameDecoder.h"
#include "MivraSDK.h"
#include "RecordingReader.h"

namespace mivra {

struct Callbacks {
    PlayEndCallback end = nullptr;
    void* endUser = nullptr;
    PlayStreamFrameCallback stream = nullptr;
    void* streamUser = nullptr;
    PlayDecodedFrameCallback decoded = nullptr;
    void* decodedUser = nullptr;
};

class Player {
  public:
    // Opens the recording and checks its header: PLAY_OK with out set, or a negative result.
    static int Create(const std::string& utf8Path, std::unique_ptr<Player>& out);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    int SetMode(int mode);
    int SetState(int state);
    int RegisterCallback(int type, void* callback, void* user);

    // Probe mode: the next record in file order, owned by the caller until FreeDecodeFrame.
    int GetDecodeFrame(DecodedFrame** frame);
    int FreeDecodeFrame(DecodedFrame* frame);

    // PLAY_OK with the flag, or the failure that ended the pass (a damaged record, a failed read).
    int EndReached(int32_t& reached);
    int64_t Position();
    int64_t Total() const { return m_reader.FileSize(); }
    float FrameRate() const { return m_reader.FrameRate(); }

    // Ends the playback thread and waits for it: no callback runs once this returns, and playing cannot
    // start again. Safe from several threads at once. PLAY_E_STATE when called from a callback, which
    // cannot wait for itself.
    int Shutdown();

  private:
    enum class State { Stopped, Paused, Playing };

    Player() = default;
    void Run();
    // Outside the lock, on the playback thread: the next record to its callback, or the end callback.
    // PLAY_OK with position advanced unless the record was the last whole one; PLAY_E_END_OF_FILE at the
    // end, with position advanced after the end callback; or a failure, position unchanged.
    int PlayOne(int mode, const Callbacks& callbacks, int64_t& position);
    // The caller holds the lock; returns once the playback thread touches neither reader nor callback.
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    // The caller holds the lock, the playback thread is idle: back to the first record.
    int RewindLocked();
    // The caller holds the lock.
    bool OnPlaybackThread() const { return m_playbackThread == std::this_thread::get_id(); }

    std::mutex m_mutex;
    std::condition_variable m_wake;  // the playback thread waits here for play or quit
    std::condition_variable m_idle;  // API calls wait here for the playback thread to leave m_busy

    // Written by API calls, read by the playback thread; both under m_mutex.
    int m_mode = PLAY_MODE_STREAM;
    State m_state = State::Stopped;
    bool m_quit = false;
    Callbacks m_callbacks;
    // Written by the playback thread, also by API calls while it is idle; read by both; under m_mutex.
    bool m_busy = false;      // the playback thread is reading a record or running a callback
    bool m_finished = false;  // the pass ended (end of file or failure); playback waits for a rewind
    bool m_endReached = false;
    int m_failure = PLAY_OK;
    int64_t m_position = 0;

    // Used by the playback thread while m_busy, otherwise by API calls under m_mutex.
    RecordingReader m_reader;
    FrameDecoder m_decoder;

    // API calls only, under m_mutex.
    std::map<DecodedFrame*, std::unique_ptr<ProbeFrame>> m_probeFrames;
    // Started by API calls under m_mutex; taken out under m_mutex and joined by the first release.
    std::thread m_thread;
    // Written by API calls, read by both; under m_mutex. The playback thread's id stays after its join.
    std::thread::id m_playbackThread;
    bool m_joined = false;            // the first release has joined the playback thread
    std::condition_variable m_ended;  // a racing release waits here for m_joined
};

}  // namespace mivra
