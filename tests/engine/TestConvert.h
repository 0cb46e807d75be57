// A converter whose "container" records every write it receives, standing in for a container writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "BaseConvert.h"

struct WrittenFrame {
    bool audio = false;
    bool key = false;
    std::vector<std::uint8_t> bytes;

    bool operator==(const WrittenFrame&) const = default;
};

// What EncodeVideo was handed.
struct EncodeVideoCall {
    const std::uint8_t* buf = nullptr;
    int bufSize = 0;
    bool hasPicture = false;
    int lumaStride = 0;
};

class TestConvert : public CBaseConvert {
  public:
    TestConvert(const std::filesystem::path& source, const std::filesystem::path& output);
    TestConvert(const wchar_t* source, const wchar_t* output) : CBaseConvert(source, output) {}
    ~TestConvert() override;

    using CBaseConvert::EncodeAudio;
    using CBaseConvert::OpenSource;

    // Set before Start; read on the library's thread.
    bool openOutputResult = true;
    int failWriteAt = -1;                         // index of the write that returns false
    int failEncodeVideoAt = -1;                   // index of the EncodeVideo call that returns -1
    std::function<void(int writeIndex)> onWrite;  // runs on the library's thread before each write

    std::vector<WrittenFrame> Writes() const;
    std::vector<EncodeVideoCall> EncodeVideoCalls() const;
    int OpenOutputCalls() const { return m_openOutputCalls; }
    int ProbeAudioFrames() const { return m_probeAudioFrames; }

    bool Error() const { return m_bError; }
    // What a callback that fails on the library's thread does.
    void Fail() { m_bError = true; }
    PLAY_HANDLE Player() const { return m_hPlayer.get(); }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    float FrameRate() const { return m_fFrameRate; }
    bool TranscodeVideo() const { return m_bTranscodeVideo; }
    bool TranscodeAudio() const { return m_bTranscodeAudio; }
    const std::uint8_t* WorkBuffer() const { return m_pWorkBuffer.get(); }
    int WorkBufferSize() const { return m_nWorkBufferSize; }
    const FrameInfo* KeyFrame() const { return m_pKeyFrame.get(); }

  protected:
    bool OpenOutput(const wchar_t* dstPath) override;
    bool WriteAudio(const std::uint8_t* data, int size) override;
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override;
    int EncodeVideo(std::uint8_t* buf, int bufSize, bool* isKey, const DecodedFrame* frame) override;
    bool OnProbeAudioFrame(const DecodedFrame* frame) override;

  private:
    bool Record(bool audio, bool key, const std::uint8_t* data, int size);

    mutable std::mutex m_mutex;  // the library's thread records, the test thread reads
    std::vector<WrittenFrame> m_writes;
    std::vector<EncodeVideoCall> m_encodeCalls;
    int m_openOutputCalls = 0;   // window thread only
    int m_probeAudioFrames = 0;  // window thread only
};

// The bytes a video frame is encoded into by TestConvert::EncodeVideo: its timestamp, little-endian.
std::vector<std::uint8_t> EncodedVideoBytes(std::int32_t timestamp);
