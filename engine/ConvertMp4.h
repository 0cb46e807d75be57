// The MP4 writer: H.264 video (copied or re-encoded) and MP3 audio, 64 kbit/s, 16000 Hz, mono.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BaseConvert.h"
#include "TempAudioFile.h"

// The audio takes a road of its own: the probe keeps every audio frame's samples (8 kHz, as the source has
// them) in a temporary file, and playback resamples them to 16 kHz and encodes that track to MP3 in step with
// itself: each audio frame of playback encodes the track's frames before its own time, and the end of the
// source the rest. The samples are taken as the sound clock's rate (samples a second of the stamps, which
// the probe measures once it has seen them all), so that the track keeps the stamps. The audio frames of
// playback carry nothing more. A conversion deleted before the end (Stop) ends its track where its video
// ends. Stream order: the video first when the source has a key frame, then the audio, which is added
// whether or not the source has any.
class CConvertMp4 : public CBaseConvert {
  public:
    CConvertMp4(const wchar_t* srcPath, const wchar_t* dstPath);
    ~CConvertMp4() override;

    // Makes the temporary file (first call only), then the base Start.
    bool Start() override;
    // The base Close (player first, then the trailer when missing), then the audio encoder, the file and the
    // output context, and the temporary file.
    void Close() override;

  protected:
    bool WriteAudio(const std::uint8_t* data, int size) override;
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override;
    bool AddAudioStream() override;
    bool WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase) override;
    const char* MuxerName() const override { return "mp4"; }
    // Never called: AddAudioStream clears m_bTranscodeAudio, so playback's audio frames reach WriteAudio as
    // they are; the track is made from the probe. Gives nothing, should a decoded frame come all the same.
    int EncodeAudio(std::uint8_t* buf, int bufSize, const DecodedFrame* frame) override;
    bool OnProbeAudioFrame(const DecodedFrame* frame) override;

  private:
    // One audio frame of the probe: its time in the probe pass (ms) and its samples at 8 kHz, which the
    // temporary file holds one after the other.
    struct ProbedAudioFrame {
        std::int64_t probeTime;
        std::uint32_t samples;
    };

    void FinishOutput() noexcept override;

    // Encodes the track's frames in order: each frame stamped before `beforeTime` (ms on the output's
    // timeline), but no sample at or past the track position `sampleLimit`. Goes on where it last stopped.
    bool EncodeTrack(std::int64_t beforeTime, std::int64_t sampleLimit);
    // The same, then the resampler's tail, the last short frame and what the encoder still holds.
    bool FinishTrack(std::int64_t beforeTime, std::int64_t sampleLimit);
    // Where the samples of the current stretch read so far end on the track (16 kHz), by the sound's clock.
    double StretchEnd() const;
    // Ends the current stretch with its resampler's tail, then starts one at the track position `start`
    // with a fresh resampler.
    bool StartStretch(std::int64_t start, std::int64_t sampleLimit);
    // Resamples count samples of the source (null: the resampler's tail) and hands the result to the
    // encoder, none at or past the track position `sampleLimit`.
    bool Resample(const std::int16_t* input, int count, std::int64_t sampleLimit);
    // Opens a fresh MP3 encoder into m_pAudioCodecCtx, with the track's settings.
    bool OpenAudioEncoder();
    // Ends the encoder's stream: the samples gathered as its last, short frame, then all it holds.
    bool EndAudioEncoder();
    // Goes on at the track position `start` after a gap too long to fill with silence.
    bool SkipGap(std::int64_t start);
    // Hands count samples of silence to the encoder.
    bool FeedSilence(std::int64_t count);
    // Hands count samples to the encoder.
    bool FeedSamples(const std::int16_t* samples, std::size_t count);
    // Encodes the samples gathered in m_pAudioFrame (the last frame may be short) and writes the packets.
    bool EncodeGatheredSamples();
    bool ReceiveAudioPackets();

    // Made on the thread of the first Start by Start and AddAudioStream, used by the library thread while
    // playing, freed by Close after the player is gone; a resume touches none of them.
    AVStream* m_pAudioStream = nullptr;  // owned by the output context
    AvCodecContextPtr m_pAudioCodecCtx;  // libmp3lame; the library thread makes a fresh one after a long gap
    const AVCodec* m_pAudioCodec = nullptr;
    AvFramePtr m_pAudioFrame;  // one encoder frame of samples, gathered from the file
    AvPacketPtr m_audioPacket;
    TempAudioFile m_fileTemp;
    std::vector<ProbedAudioFrame> m_probedAudio;  // written by the probe, read by EncodeTrack
    bool m_bAudioFailed = false;                  // a probe frame could not be kept
    bool m_bPrepared = false;                     // caller's thread
    int m_nGathered = 0;                          // samples in m_pAudioFrame; library thread
    std::int64_t m_nNextSample = 0;               // 16 kHz position of m_pAudioFrame's first sample
    bool m_bEncoderFed = false;                   // m_pAudioCodecCtx has been handed samples; library thread
    std::optional<std::int64_t> m_nLastVideoDts;  // of the latest picture written (ms); library thread
    std::optional<std::int64_t> m_nLastAudioDts;  // of the latest packet written (16 kHz); library thread
    std::vector<std::int16_t> m_readBuf;          // library thread
    // The stretch of sound being encoded, between two gaps: its own resampler, so that no frame boundary
    // clicks and the filter's tail is kept, where it starts on the track (16 kHz) and the source samples
    // read of it. Library thread while playing, then Close's.
    SwrContextPtr m_pResampler;
    std::vector<std::int16_t> m_resampleBuf;  // the resampler's output for one read
    std::int64_t m_nStretchStart = 0;
    std::int64_t m_nStretchSamples = 0;
    // How far the track is encoded; the library thread's while playing, then Close's.
    std::size_t m_nTrackFrame = 0;      // the next frame of m_probedAudio to encode
    std::int64_t m_nTrackPosition = 0;  // samples handed to the encoder, silence included
    std::int64_t m_nFrameLeft = 0;      // source samples of m_nTrackFrame not yet read; 0 before it begins
    bool m_bFileEnded = false;          // the temporary file held fewer samples than its frames
    bool m_bTrackDone = false;          // FinishTrack has run
    // What playback has delivered, for a conversion deleted before its end; library thread.
    std::int64_t m_nPlayedVideoEnd = -1;   // ms: the end of the latest video frame; -1 before the first
    std::int64_t m_nPlayedAudioTime = -1;  // ms: the time of the latest audio frame; -1 before the first
};
