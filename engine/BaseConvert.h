// The converter interface between the window and the engine, and what the container writers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "KeyFrameCopy.h"
#include "MivraSDK.h"
#include "PlayerHandle.h"

// Failure results of the engine's own steps; negative as 32-bit integers, like the library's.
inline constexpr int CONVERT_E_OPEN = static_cast<int>(0x8AB50001u);        // source or output not opened
inline constexpr int CONVERT_E_BAD_STREAM = static_cast<int>(0x8AB50002u);  // unknown frame or size change

// GetProgress results besides the percentage.
inline constexpr int CONVERT_PROGRESS_FAILED = -1;
inline constexpr int CONVERT_PROGRESS_DONE = 100;

// Turns one recording into one output file. The window constructs a subclass, calls Start, polls
// GetProgress, calls Pause and Start again to pause and resume, and deletes it. Once Start has set the
// library playing, the frames arrive through the callbacks on the library's thread.
class CBaseConvert {
  public:
    CBaseConvert(const wchar_t* srcPath, const wchar_t* dstPath);
    CBaseConvert(const CBaseConvert&) = delete;
    CBaseConvert& operator=(const CBaseConvert&) = delete;

    // Subclasses run their own Close first, so the player is gone before their writers are.
    virtual ~CBaseConvert();
    // Probes the source (first call only), opens the output and sets the library playing; also resumes.
    virtual bool Start();
    virtual bool Pause();
    // CONVERT_PROGRESS_FAILED, CONVERT_PROGRESS_DONE, or position * 100 / total (not clamped).
    virtual int GetProgress() const;
    // Releases the player first, then everything its callbacks use. Safe to run more than once.
    virtual bool Close();

  protected:
    virtual bool OpenOutput(const wchar_t* dstPath);
    virtual bool WriteAudio(const std::uint8_t* data, int size) = 0;
    virtual bool WriteVideo(const std::uint8_t* data, int size, bool isKey) = 0;
    virtual bool AddVideoStream();
    virtual bool AddAudioStream();
    // The probe pass: reads the whole source once; true at once when the player exists.
    virtual bool OpenSource(const wchar_t* srcPath);
    // The encoders return the bytes written to buf, 0 for nothing to write, negative on failure.
    virtual int EncodeVideo(std::uint8_t* buf, int bufSize, bool* isKey, const DecodedFrame* frame);
    virtual int EncodeAudio(std::uint8_t* buf, int bufSize, const DecodedFrame* frame);
    // Sees every audio frame of the probe pass, on the thread that calls Start.
    virtual bool OnProbeAudioFrame(const DecodedFrame* frame);

    // Written by Start (window thread) and the frame callbacks (library thread); read by GetProgress and the
    // callbacks. Only ever goes from false to true.
    std::atomic<bool> m_bError{false};
    std::wstring m_strSrcPath;
    PlayerHandle m_hPlayer;
    int m_nWidth = 0;
    int m_nHeight = 0;  // doubled for half-height sources
    float m_fFrameRate = 0.0f;
    std::wstring m_strDstPath;
    bool m_bTranscodeVideo = false;
    bool m_bTranscodeAudio = false;
    // Obtained by the first Start of the decoded mode and kept for every resume; used by the library thread
    // while playing.
    std::unique_ptr<std::uint8_t[]> m_pWorkBuffer;
    int m_nWorkBufferSize = 0;
    std::unique_ptr<KeyFrameCopy> m_pKeyFrame;  // null when the source has no key frame
    // Written by the frame callbacks (library thread) before each video write; the window thread touches it
    // only while the player is paused, stopped or released.
    std::int32_t m_nLastVideoTime = 0;
    // The libavformat output members that the Matroska and MP4 writers share follow here.

  private:
    static void OnEndOfFile(PLAY_HANDLE player, void* user);
    static void OnStreamFrame(PLAY_HANDLE player, const FrameInfo* frame, void* user);
    static void OnDecodedFrame(PLAY_HANDLE player, const DecodedFrame* frame, void* user);

    int StartPlaying();
    bool ObtainWorkBuffer();
    int ProbeFrame(const FrameInfo& frame, const DecodedFrame& decoded, bool& halfHeight, bool& keyCopied);
    void WriteStreamFrame(const FrameInfo& frame);
    void WriteDecodedFrame(const DecodedFrame& frame);
    int SetControl(int id, int value);
    int RegisterCallback(int type, void* callback, std::uint32_t fourcc);
};
