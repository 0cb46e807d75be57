#include "Player.h"

#include <new>
#include <system_error>

namespace mivra {

int Player::Create(const std::string& utf8Path, std::unique_ptr<Player>& out) {
    std::unique_ptr<Player> player(new Player());
    const int result = player->m_reader.Open(utf8Path);
    if (result == PLAY_OK) {
        out = std::move(player);
    }
    return result;
}

Player::~Player() { Shutdown(); }

int Player::Shutdown() {
    std::thread playback;
    {
        std::unique_lock lock(m_mutex);
        if (OnPlaybackThread()) {
            return PLAY_E_STATE;
        }
        // A release racing another one returns only once the playback thread has ended, as that one does.
        if (m_quit) {
            m_ended.wait(lock, [this] { return m_joined; });
            return PLAY_OK;
        }
        m_quit = true;
        playback = std::move(m_thread);
    }
    m_wake.notify_all();
    if (playback.joinable()) {
        playback.join();
    }
    {
        std::lock_guard lock(m_mutex);
        m_joined = true;
    }
    m_ended.notify_all();
    return PLAY_OK;
}

int Player::SetMode(int mode) {
    std::unique_lock lock(m_mutex);
    switch (mode) {
        case PLAY_MODE_PROBE:
            // The probe reads on the caller's thread; it cannot share the reader with running playback.
            if (OnPlaybackThread() || (m_state == State::Playing && !m_finished)) {
                return PLAY_E_STATE;
            }
            m_mode = mode;
            return PLAY_OK;
        case PLAY_MODE_AFTER_PROBE:
            if (OnPlaybackThread()) {
                return PLAY_E_STATE;
            }
            m_mode = mode;
            m_state = State::Stopped;
            WaitIdle(lock);
            return RewindLocked();
        case PLAY_MODE_STREAM:
        case PLAY_MODE_DECODED:
            // Takes effect with the next record.
            m_mode = mode;
            return PLAY_OK;
        default:
            return PLAY_E_INVALID_ARG;
    }
}

int Player::SetState(int state) {
    std::unique_lock lock(m_mutex);
    switch (state) {
        case PLAY_STATE_STOP:
            if (OnPlaybackThread()) {
                return PLAY_E_STATE;
            }
            m_state = State::Stopped;
            WaitIdle(lock);
            return RewindLocked();
        case PLAY_STATE_PAUSE:
            m_state = State::Paused;
            // A callback that pauses its own player cannot wait for itself; the playback thread sees the
            // pause as soon as the callback returns.
            if (!OnPlaybackThread()) {
                WaitIdle(lock);
            }
            return PLAY_OK;
        case PLAY_STATE_PLAY:
            if (m_mode != PLAY_MODE_STREAM && m_mode != PLAY_MODE_DECODED) {
                return PLAY_E_STATE;
            }
            // A call that found the player before a release on another thread must not bring it back.
            if (m_quit) {
                return PLAY_E_STATE;
            }
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread(&Player::Run, this);
                } catch (const std::system_error&) {
                    return PLAY_E_NO_MEMORY;
                }
                m_playbackThread = m_thread.get_id();
            }
            m_state = State::Playing;
            m_wake.notify_all();
            return PLAY_OK;
        default:
            return PLAY_E_INVALID_ARG;
    }
}

int Player::RegisterCallback(int type, void* callback, void* user) {
    std::lock_guard lock(m_mutex);
    switch (type) {
        case PLAY_CALLBACK_END:
            m_callbacks.end = reinterpret_cast<PlayEndCallback>(callback);
            m_callbacks.endUser = user;
            return PLAY_OK;
        case PLAY_CALLBACK_STREAM_FRAME:
            m_callbacks.stream = reinterpret_cast<PlayStreamFrameCallback>(callback);
            m_callbacks.streamUser = user;
            return PLAY_OK;
        case PLAY_CALLBACK_DECODED_FRAME:
            m_callbacks.decoded = reinterpret_cast<PlayDecodedFrameCallback>(callback);
            m_callbacks.decodedUser = user;
            return PLAY_OK;
        default:
            return PLAY_E_INVALID_ARG;
    }
}

int Player::GetDecodeFrame(DecodedFrame** frame) {
    std::unique_lock lock(m_mutex);
    if (m_mode != PLAY_MODE_PROBE || OnPlaybackThread()) {
        return PLAY_E_STATE;
    }
    WaitIdle(lock);
    if (m_failure != PLAY_OK) {
        return m_failure;
    }
    FrameInfo info{};
    const int result = m_reader.Next(info);
    if (result == PLAY_E_END_OF_FILE) {
        m_finished = true;
        m_endReached = true;
        m_position = m_reader.Position();
        return result;
    }
    if (result != PLAY_OK) {
        m_finished = true;
        m_failure = result;
        return result;
    }
    auto probeFrame = std::make_unique<ProbeFrame>(info);
    DecodedFrame* handedOut = probeFrame->Get();
    m_probeFrames.emplace(handedOut, std::move(probeFrame));
    // After the copy, since AtEnd's read-ahead may overwrite the record's bytes. As in playback, the last
    // record's end shows only with the end.
    if (!m_reader.AtEnd()) {
        m_position = m_reader.Position();
    }
    *frame = handedOut;
    return PLAY_OK;
}

int Player::FreeDecodeFrame(DecodedFrame* frame) {
    std::lock_guard lock(m_mutex);
    return m_probeFrames.erase(frame) == 1 ? PLAY_OK : PLAY_E_INVALID_ARG;
}

int Player::EndReached(int32_t& reached) {
    std::lock_guard lock(m_mutex);
    if (m_failure != PLAY_OK) {
        return m_failure;
    }
    reached = m_endReached ? 1 : 0;
    return PLAY_OK;
}

int64_t Player::Position() {
    std::lock_guard lock(m_mutex);
    return m_position;
}

void Player::WaitIdle(std::unique_lock<std::mutex>& lock) {
    m_idle.wait(lock, [this] { return !m_busy; });
}

int Player::RewindLocked() {
    m_decoder.Reset();
    m_position = 0;
    m_endReached = false;
    m_finished = false;
    m_failure = m_reader.Rewind();
    m_finished = m_failure != PLAY_OK;
    return m_failure;
}

void Player::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || (m_state == State::Playing && !m_finished); });
        if (m_quit) {
            return;
        }
        const int mode = m_mode;
        const Callbacks callbacks = m_callbacks;
        int64_t position = m_position;
        m_busy = true;
        lock.unlock();

        int result = PLAY_OK;
        try {
            result = PlayOne(mode, callbacks, position);
        } catch (const std::bad_alloc&) {
            result = PLAY_E_NO_MEMORY;
        }

        lock.lock();
        m_busy = false;
        // Under the same lock as the end: the last record's end and END_REACHED show together.
        m_position = position;
        if (result != PLAY_OK) {
            // The end callback has run; only now does the end show, so a caller that sees it knows that
            // every callback is over. A failure shows instead of the end, and no end callback comes.
            m_finished = true;
            if (result == PLAY_E_END_OF_FILE) {
                m_endReached = true;
            } else {
                m_failure = result;
            }
        }
        m_idle.notify_all();
    }
}

int Player::PlayOne(int mode, const Callbacks& callbacks, int64_t& position) {
    PLAY_HANDLE self = this;
    FrameInfo info{};
    const int result = m_reader.Next(info);
    if (result == PLAY_E_END_OF_FILE) {
        m_decoder.Drain();
        if (callbacks.end != nullptr) {
            callbacks.end(self, callbacks.endUser);
        }
        position = m_reader.Position();
        return result;
    }
    if (result != PLAY_OK) {
        return result;
    }
    if (mode == PLAY_MODE_DECODED) {
        const DecodedFrame* frame = m_decoder.Decode(info);
        if (callbacks.decoded != nullptr) {
            callbacks.decoded(self, frame, callbacks.decodedUser);
        }
    } else if (callbacks.stream != nullptr) {
        callbacks.stream(self, &info, callbacks.streamUser);
    }
    // The last whole record's end would let a caller that compares position with total take the file as
    // done while the end callback, which finishes the caller's work and can still fail, has yet to run.
    if (!m_reader.AtEnd()) {
        position = m_reader.Position();
    }
    return PLAY_OK;
}

}  // namespace mivra
