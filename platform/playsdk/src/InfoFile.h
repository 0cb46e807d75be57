// A recording opened for its file information: the index, built on a thread of its own from the moment
// the file opens, and a decoding pass on a second thread between Play and Stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FileHandle.h"
#include "FileIndex.h"
#include "FrameDecoder.h"
#include "MivraSDK.h"
#include "RecordingReader.h"

namespace mivra {

class InfoFile {
  public:
    // Opens the recording, checks its header and starts the index: PLAY_OK with out set, or a negative
    // result.
    static int Open(const std::string& utf8Path, std::unique_ptr<InfoFile>& out);
    InfoFile(const InfoFile&) = delete;
    InfoFile& operator=(const InfoFile&) = delete;
    ~InfoFile();

    // From another thread: returns once a decode callback that was running has returned.
    int RegisterDecodeCallback(Play2DecodeCallback callback, void* user);
    int Play();
    // Ends the decoding thread and joins it, then rewinds.
    int Stop();
    int RegisterIndexCompleted(Play2IndexCompletedCallback callback, void* user);

    // PLAY_E_STATE until the index is complete.
    int PictureSize(int32_t& width, int32_t& height);
    int FrameRate(float& rate);
    int VideoFrameCount(uint32_t& count);
    int Duration(uint32_t& ms);
    int64_t FileSize() const { return m_reader.FileSize(); }

    // Ends and joins both threads: no callback runs once it returns. PLAY_E_STATE from one of them.
    int Shutdown();

  private:
    InfoFile() = default;
    void RunDecode();
    void RunIndex();
    // PLAY_OK after `read` has read the complete index, or PLAY_E_STATE while it is being built.
    template <typename Read>
    int FromIndex(Read read);
    bool OnOwnThread() const;
    bool OnDecodeThread() const;

    // Serialises Play, Stop and Shutdown, so two of them never join one thread.
    std::mutex m_control;
    std::mutex m_mutex;
    std::condition_variable m_changed;

    // Written by API calls, read by both threads; under m_mutex.
    Play2DecodeCallback m_decodeCallback = nullptr;
    void* m_decodeUser = nullptr;
    Play2IndexCompletedCallback m_indexCallback = nullptr;
    void* m_indexUser = nullptr;
    bool m_indexPending = false;  // a registered index callback still to be called
    bool m_stop = false;          // the decoding thread ends
    bool m_quit = false;          // the index thread ends
    // Written by the threads, read by API calls; under m_mutex.
    bool m_inDecodeCallback = false;
    bool m_indexDone = false;
    FileIndex m_index;

    // Set by Shutdown, read by the index scan between records.
    std::atomic<bool> m_quitScan{false};
    // The decoding thread's while it runs, otherwise API calls' under m_control.
    RecordingReader m_reader;
    FrameDecoder m_decoder;
    // Read by the index thread only (pread): a descriptor of its own for the same file.
    FileHandle m_indexFile;
    // Started and joined under m_control.
    std::thread m_decodeThread;
    std::thread m_indexThread;
};

}  // namespace mivra
