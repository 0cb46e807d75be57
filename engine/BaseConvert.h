// The converter interface between the window and the engine, and what the container writers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AvioOutputFile.h"
#include "CommonGaps.h"
#include "FfmpegPtr.h"
#include "KeyFrameCopy.h"
#include "MivraSDK.h"
#include "OutputIdentity.h"
#include "PictureClock.h"
#include "PlayerHandle.h"
#include "SoundClock.h"
#include "StreamHoles.h"
#include "Timeline.h"

// Failure results of the engine's own steps; negative as 32-bit integers, like the library's.
// The source could not be probed or the output not opened, also when Cancel ended the Start meanwhile.
inline constexpr int CONVERT_E_OPEN = static_cast<int>(0x8AB50001u);
// A frame of unknown type, or a picture size that changes.
inline constexpr int CONVERT_E_BAD_STREAM = static_cast<int>(0x8AB50002u);
// The decoded mode's work buffer could not be had: its allocation failed, there was nothing to size it by
// (neither a picture nor an audio frame), or its size is beyond what an int counts.
inline constexpr int CONVERT_E_NO_BUFFER = static_cast<int>(0x8AB50003u);

// GetProgress results besides the percentage.
inline constexpr int CONVERT_PROGRESS_FAILED = -1;
inline constexpr int CONVERT_PROGRESS_DONE = 100;

// Turns one recording into one output file. The window constructs a subclass, calls Start, polls
// GetProgress, calls Pause and Start again to pause and resume, and deletes it. Once Start has set the
// library playing, the frames arrive through the callbacks on the library's thread. The caller's calls come
// one at a time, not always from one thread (the window runs the first Start, the probe, on a thread of its
// own and hands the converter back once it has returned): "the caller's thread" below is the one making the
// current call.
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
    // Releases the player first, then completes a libavformat output that has no trailer yet (a converter
    // deleted before the end), then frees everything its callbacks use. Safe to run more than once, and
    // throws nothing: destructors run it.
    // Subclasses with a libavformat output run their own Close in their destructor, and CloseOutput after it.
    virtual void Close();
    // Ends a first Start that is under way on another thread: its probe stops before the next frame, and it
    // returns false without opening the output or playing. Any thread, at any time; nothing undoes it. The
    // converter is meant to be deleted once that Start has returned.
    void Cancel() { m_bCancelled = true; }

  protected:
    // Makes the output file and what writes into it; a resume finds them made and gets true. Start passes
    // m_strDstPath, the one output path: the libavformat writers take it from the member, by which they also
    // note and remove the file, and leave dstPath unread; the AVI writer opens dstPath.
    virtual bool OpenOutput(const wchar_t* dstPath);
    // The libavformat muxer that the base OpenOutput asks for by name; null for a writer without one.
    virtual const char* MuxerName() const { return nullptr; }
    virtual bool WriteAudio(const std::uint8_t* data, int size) = 0;
    virtual bool WriteVideo(const std::uint8_t* data, int size, bool isKey) = 0;
    bool AddVideoStream();
    virtual bool AddAudioStream();
    // The probe pass: reads the whole source once; true at once when the player exists.
    virtual bool OpenSource(const wchar_t* srcPath);
    // The encoders return the bytes written to buf, 0 for nothing to write, negative on failure. The H.264
    // EncodeVideo of the libavformat output keeps its packets in the encoded queue instead of buf and returns
    // their total size; WriteVideo then writes them all.
    virtual int EncodeVideo(std::uint8_t* buf, int bufSize, bool* isKey, const DecodedFrame* frame);
    virtual int EncodeAudio(std::uint8_t* buf, int bufSize, const DecodedFrame* frame);
    // Sees every audio frame of the probe pass, on the thread that calls Start.
    virtual bool OnProbeAudioFrame(const DecodedFrame* frame);

    // Written by Start (caller's thread) and the frame callbacks (library thread); read by GetProgress and
    // the callbacks. Only ever goes from false to true.
    std::atomic<bool> m_bError{false};
    // Set by Cancel on any thread; read by Start's steps on the thread that runs Start.
    std::atomic<bool> m_bCancelled{false};
    std::wstring m_strSrcPath;
    PlayerHandle m_hPlayer;
    int m_nWidth = 0;
    int m_nHeight = 0;  // doubled for half-height sources
    float m_fFrameRate = 0.0f;
    std::wstring m_strDstPath;
    bool m_bTranscodeVideo = false;
    bool m_bTranscodeAudio = false;
    // Obtained by the first Start of the decoded mode and kept for every resume; used by the library thread
    // while playing. It holds one picture of the probed size or the probe's largest audio frame, whichever is
    // larger.
    std::unique_ptr<std::uint8_t[]> m_pWorkBuffer;
    int m_nWorkBufferSize = 0;
    // The sample count of the source's largest audio frame, from the probe: one A-law byte a sample.
    std::uint32_t m_nLargestAudioFrame = 0;
    std::unique_ptr<KeyFrameCopy> m_pKeyFrame;  // null when the source has no key frame
    // The latest video frame's recorder time, a member that converters of this interface have; unused here
    // and always 0, since every time of the output comes from m_timeline.
    std::int32_t m_nLastVideoTime = 0;

    // The libavformat output that the Matroska and MP4 writers share. Made by OpenOutput on the window
    // thread, used by the library thread while playing, finished and freed by Close after the player is gone.
    AvFormatContextPtr m_pFormatCtx;
    // The file m_pFormatCtx writes into, its pb while open: opened by OpenOutput, written through the
    // context, closed by FinishOutput or CloseOutput, on the threads that use the context.
    AvioOutputFile m_outputFile;
    AVStream* m_pVideoStream = nullptr;  // owned by m_pFormatCtx; null when the source has no key frame
    AvCodecContextPtr m_pVideoCodecCtx;  // the H.264 encoder; none when the video is copied
    const AVCodec* m_pVideoCodec = nullptr;
    AvFramePtr m_pPicture;      // the picture handed to the encoder, refilled for every frame
    AvPacketPtr m_videoPacket;  // carries every copied frame to the muxer
    // The times in ms on the output's timeline (Timeline.h) of the latest video and audio frame: set by the
    // frame callbacks before each frame reaches EncodeVideo/WriteVideo or EncodeAudio/WriteAudio (library
    // thread), and by the probe before OnProbeAudioFrame (caller's thread), where they are the probe pass's
    // times: FileTimeOfProbeTime gives their place in the output once the probe has ended. A video frame
    // before the first key frame leaves m_nVideoPts as it was.
    std::int64_t m_nVideoPts = 0;
    // The video frames given a time so far in the pass, from the first key frame on: the latest one's count
    // among them is this less 1, as the probe counted it for the picture clock. Set with m_nVideoPts.
    std::size_t m_nVideoPictures = 0;
    std::int64_t m_nAudioPts = 0;
    // The interval between the source's last two video frames from the first key frame on, from the probe;
    // 0 when there are fewer than two or the clock went back between them.
    std::int64_t m_nLastVideoIntervalMs = 0;
    // From the probe: where the first audio frame and the first key frame lie on the output's timeline (ms),
    // none for a stream that the source lacks.
    std::optional<std::int64_t> m_nFirstAudioMs;
    std::optional<std::int64_t> m_nFirstVideoMs;
    // The recorder's picture clock, measured by the probe over the pictures from the first key frame on (or
    // the header's rate where they tell none), on the output's timeline.
    PictureClock m_pictureClock;
    // The sound's sample clock against the stamps, measured by the probe over the whole recording.
    SoundClock m_soundClock;
    // The spans of the output's timeline where the source has neither picture nor sound, from the probe.
    CommonGaps m_commonGaps;
    // The holes of each stream on the output's timeline, from the probe: between the audio frames, and
    // between the pictures from the first key frame on.
    StreamHoles m_audioHoles;
    StreamHoles m_videoHoles;

    // Writes one packet stamped in timeBase (ms of the output's timeline unless given) into a stream,
    // rescaled to the stream's time base. A writer may mend what its container cannot store.
    virtual bool WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase = {1, 1000});
    // The WriteVideo of the libavformat writers: a copied frame at its own time, or, when re-encoding, every
    // packet of the encoded queue. Nothing before the first key frame, nothing without a video stream.
    bool WriteVideoFrame(const std::uint8_t* data, int size, bool isKey);
    // Writes every packet of the encoded queue to the video stream; the re-encoding WriteVideo.
    bool WriteEncodedVideo();
    // Whether a video frame goes to the file: none before the first key frame, which nothing could decode.
    // Library thread.
    bool TakeVideoFrame(bool isKey);
    // The output's time of a time that the probe pass gave (m_nAudioPts in OnProbeAudioFrame); valid once
    // the probe has ended.
    std::int64_t FileTimeOfProbeTime(std::int64_t probeTime) const { return probeTime + m_timeline.Shift(); }
    // The length in ms of a video packet, which the muxers count into the file's length: the interval between
    // the source's last two video frames, or else one frame at the probed rate (at least 1).
    std::int64_t VideoDurationMs() const;
    // Closes the output file (unless FinishOutput has) and frees the output context; after Close, on the
    // caller's thread.
    void CloseOutput();
    // Closes the output file and detaches it from the output context; its result, as avio_closep gives it.
    int CloseOutputFile();
    // Drains the encoder (unless the conversion failed), writes the trailer and closes the file, once, when
    // the header was written: at the end of the source on the library thread, or in Close for a converter
    // deleted before. A file that got no packet is removed and the conversion failed. Any failure, a thrown
    // one too, sets the error flag; nothing leaves it. The AVI writer drains its own encoder and completes
    // its file here.
    virtual void FinishOutput() noexcept;
    // The header is written and the trailer not yet: packets may still go to the file.
    bool OutputPending() const { return m_bHeaderWritten && !m_bTrailerWritten; }
    // Set by the end-of-file callback before it finishes the output (library thread); read by FinishOutput
    // there, or in Close after the player is gone: false for a conversion deleted before its end.
    bool m_bSourceEnded = false;
    // Noted by OpenOutput (caller's thread) once the file exists; read by FinishOutput (library thread at the
    // end of the source, or Close): a result that no name reaches any more is no finished conversion.
    OutputIdentity m_outputIdentity;

  private:
    static void OnEndOfFile(PLAY_HANDLE player, void* user);
    static void OnStreamFrame(PLAY_HANDLE player, const FrameInfo* frame, void* user);
    static void OnDecodedFrame(PLAY_HANDLE player, const DecodedFrame* frame, void* user);

    int StartPlaying();
    // The H.264 encoder with the settings of the file's video stream, opened; null when it cannot be.
    AvCodecContextPtr OpenVideoEncoder() const;
    // Drains the encoder into the encoded queue and replaces it with a fresh one, at a jump of the clock.
    bool RestartVideoEncoder();
    bool DrainVideoEncoder();
    bool ReceiveEncodedPackets();
    // Puts the frame on the output's timeline: m_nVideoPts or m_nAudioPts. True for a picture that the
    // timeline found the recorder's clock set back before (Timeline::VideoTime).
    bool StampFrame(const FrameInfo& frame);
    // Whether a decoded video record carries a picture of the probed size, laid out as the encoders read it.
    bool IsProbedPicture(const DecodedFrame& frame) const;
    bool ObtainWorkBuffer();
    // What the probe pass carries from one frame to the next.
    struct ProbePass {
        bool halfHeight = false;
        bool keyCopied = false;
        bool audioSeen = false;
        std::optional<std::int32_t> lastVideoTime;   // of the latest video frame from the first key frame on
        std::optional<std::int64_t> firstAudioTime;  // probe pass times
        std::optional<std::int64_t> firstVideoTime;
        // The latest audio frame's time and end, and the latest picture's time (probe pass times).
        std::optional<std::int64_t> lastAudioTime;
        std::int64_t lastAudioEnd = 0;
        std::optional<std::int64_t> lastPictureTime;
        PictureClockMeter pictureClock;
        SoundClockMeter soundClock;
    };
    int ProbeFrame(const FrameInfo& frame, const DecodedFrame& decoded, ProbePass& pass);
    void WriteStreamFrame(const FrameInfo& frame);
    void WriteDecodedFrame(const DecodedFrame& frame);
    int SetControl(int id, int value);
    int RegisterCallback(int type, void* callback, std::uint32_t fourcc);

    // Packets received from the encoder and not yet written, the first m_nEncodedPackets of them; the
    // packets themselves are kept for reuse. Library thread while playing.
    std::vector<AvPacketPtr> m_encodedPackets;
    std::size_t m_nEncodedPackets = 0;
    bool m_bKeyFrameSeen = false;  // library thread
    // The time of the latest picture handed to the encoder; library thread.
    std::optional<std::int64_t> m_nLastEncodedPts;
    // The probe's thread during the probe, then the library's thread while playing.
    Timeline m_timeline;
    // Set by OpenOutput (caller's thread); m_bTrailerWritten by FinishOutput on the library thread at the end
    // of the source, read by Close on the caller's thread after the player is released.
    bool m_bHeaderWritten = false;
    bool m_bTrailerWritten = false;
    // Packets the muxer took; library thread while playing, then read by FinishOutput.
    std::int64_t m_nPacketsWritten = 0;
};
