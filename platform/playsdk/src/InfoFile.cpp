#include "InfoFile.h"

#include <fcntl.h>

#include <new>

#include "MivraFrames.h"

namespace mivra {
namespace {

// The file whose thread this is, so that a callback calling back into its own file is recognised.
struct ThreadRole {
    const InfoFile* file = nullptr;
    bool decoding = false;
};
thread_local ThreadRole t_role;

Play2FrameInfo ToPlay2(const FrameInfo& info, const DecodedFrame& decoded) {
    Play2FrameInfo frame{};
    frame.type = info.type;
    frame.codec = info.codec;
    frame.timestamp = info.timestamp;
    if (IsVideoFrameType(info.type)) {
        frame.type = PLAY2_FRAME_PICTURE;
        if (decoded.picture != nullptr) {
            frame.width = info.width;
            frame.height = DeliveredHeight(info.width, info.height);
            frame.picture = decoded.picture;
        }
    }
    return frame;
}

}  // namespace

int InfoFile::Open(const std::string& utf8Path, std::unique_ptr<InfoFile>& out) {
    std::unique_ptr<InfoFile> file(new InfoFile());
    const int result = file->m_reader.Open(utf8Path);
    if (result != PLAY_OK) {
        return result;
    }
    file->m_indexFile = FileHandle(::fcntl(file->m_reader.Descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!file->m_indexFile.IsOpen()) {
        return PLAY_E_OPEN;
    }
    file->m_indexThread = std::thread(&InfoFile::RunIndex, file.get());
    out = std::move(file);
    return PLAY_OK;
}

InfoFile::~InfoFile() { Shutdown(); }

bool InfoFile::OnOwnThread() const { return t_role.file == this; }

bool InfoFile::OnDecodeThread() const { return t_role.file == this && t_role.decoding; }

int InfoFile::RegisterDecodeCallback(Play2DecodeCallback callback, void* user) {
    std::unique_lock lock(m_mutex);
    m_decodeCallback = callback;
    m_decodeUser = user;
    // A callback that registers from inside itself cannot wait for itself; its thread reads the new
    // registration before the next record.
    if (!OnDecodeThread()) {
        m_changed.wait(lock, [this] { return !m_inDecodeCallback; });
    }
    return PLAY_OK;
}

int InfoFile::Play() {
    // Before the lock: Shutdown holds it while it joins the thread that a callback runs on.
    if (OnOwnThread()) {
        return PLAY_E_STATE;
    }
    std::lock_guard control(m_control);
    // Already playing, or played to the end: Stop rewinds first.
    if (!m_decodeThread.joinable()) {
        m_decodeThread = std::thread(&InfoFile::RunDecode, this);
    }
    return PLAY_OK;
}

int InfoFile::Stop() {
    // Before the lock: Shutdown holds it while it joins the thread that a callback runs on.
    if (OnOwnThread()) {
        return PLAY_E_STATE;
    }
    std::lock_guard control(m_control);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    if (m_decodeThread.joinable()) {
        m_decodeThread.join();
    }
    std::lock_guard lock(m_mutex);
    m_stop = false;
    m_decoder.Reset();
    return m_reader.Rewind();
}

int InfoFile::RegisterIndexCompleted(Play2IndexCompletedCallback callback, void* user) {
    {
        std::lock_guard lock(m_mutex);
        m_indexCallback = callback;
        m_indexUser = user;
        m_indexPending = callback != nullptr;
    }
    m_changed.notify_all();
    return PLAY_OK;
}

template <typename Read>
int InfoFile::FromIndex(Read read) {
    std::lock_guard lock(m_mutex);
    if (!m_indexDone) {
        return PLAY_E_STATE;
    }
    read(m_index);
    return PLAY_OK;
}

int InfoFile::PictureSize(int32_t& width, int32_t& height) {
    return FromIndex([&](const FileIndex& index) {
        width = index.width;
        height = index.height;
    });
}

int InfoFile::FrameRate(float& rate) {
    if (m_reader.FrameRate() > 0) {
        rate = m_reader.FrameRate();
        return PLAY_OK;
    }
    return FromIndex([&](const FileIndex& index) { rate = index.measuredRate; });
}

int InfoFile::VideoFrameCount(uint32_t& count) {
    return FromIndex([&](const FileIndex& index) { count = index.videoFrames; });
}

int InfoFile::Duration(uint32_t& ms) {
    return FromIndex([&](const FileIndex& index) { ms = index.durationMs; });
}

int InfoFile::Shutdown() {
    // Before the lock: Shutdown holds it while it joins the thread that a callback runs on.
    if (OnOwnThread()) {
        return PLAY_E_STATE;
    }
    std::lock_guard control(m_control);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_quit = true;
    }
    m_quitScan = true;
    m_changed.notify_all();
    if (m_decodeThread.joinable()) {
        m_decodeThread.join();
    }
    if (m_indexThread.joinable()) {
        m_indexThread.join();
    }
    return PLAY_OK;
}

void InfoFile::RunDecode() {
    t_role = {this, true};
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
        }
        Play2FrameInfo frame{};
        try {
            FrameInfo info{};
            // The end of the file, or damage: the pass is over; the thread waits for Stop to join it.
            if (m_reader.Next(info) != PLAY_OK) return;
            frame = ToPlay2(info, *m_decoder.Decode(info));
        } catch (const std::bad_alloc&) {
            return;  // ends the pass as damage would
        }

        Play2DecodeCallback callback = nullptr;
        void* user = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            callback = m_decodeCallback;
            user = m_decodeUser;
            m_inDecodeCallback = callback != nullptr;
        }
        if (callback != nullptr) {
            callback(this, &frame, user);
            {
                std::lock_guard lock(m_mutex);
                m_inDecodeCallback = false;
            }
            m_changed.notify_all();
        }
    }
}

void InfoFile::RunIndex() {
    t_role = {this, false};
    FileIndex index;
    const bool complete = ScanIndex(m_indexFile.Get(), m_reader.HeaderSize(), m_reader.FileSize(),
                                    m_reader.FrameRate(), m_quitScan, index);
    std::unique_lock lock(m_mutex);
    if (!complete) return;
    m_index = index;
    m_indexDone = true;
    // Every registration, before the index was complete or after, gets its one call from here.
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_indexPending; });
        if (m_quit) return;
        const Play2IndexCompletedCallback callback = m_indexCallback;
        void* user = m_indexUser;
        m_indexPending = false;
        lock.unlock();
        callback(this, user);
        lock.lock();
    }
}

}  // namespace mivra
