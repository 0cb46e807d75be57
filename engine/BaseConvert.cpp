#include "BaseConvert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <new>

#include "ALawEncoder.h"
#include "MivraFrames.h"
#include "RecorderClock.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The library checks the creation record's size field against its 32-bit layout.
constexpr std::int32_t kCreateParamsSize = 32;

// Below this the library's frame rate counts as unknown.
constexpr float kMinFrameRate = 0.00001f;
constexpr float kDefaultFrameRate = 25.0f;

// The library's audio: 8000 Hz, mono.
constexpr std::int64_t kAudioSampleRate = 8000;

bool IsCopyableVideoCodec(std::int32_t codec) { return codec >= 3 && codec <= 6; }

// An audio frame's samples: one byte a sample, two for 16-bit PCM.
std::int64_t AudioSamples(const FrameInfo& frame) {
    return frame.codec == AUDIO_CODEC_PCM ? frame.dataSize / 2 : frame.dataSize;
}

// How long an audio frame plays: 8000 samples a second.
std::int64_t AudioFrameMs(const FrameInfo& frame) { return AudioSamples(frame) * 1000 / kAudioSampleRate; }

// position * 100 / total in 64 bits, truncated toward zero; a product beyond 64 bits cannot be measured.
int ProgressPercent(std::int64_t position, std::int64_t total) {
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(position, std::int64_t{100}, &scaled)) {
        return CONVERT_PROGRESS_FAILED;
    }
    return static_cast<int>(scaled / total);
}

}  // namespace

CBaseConvert::CBaseConvert(const wchar_t* srcPath, const wchar_t* dstPath)
    : m_strSrcPath(srcPath != nullptr ? srcPath : L""), m_strDstPath(dstPath != nullptr ? dstPath : L"") {
    // FFmpeg's log level belongs to the process, and the engine is what uses FFmpeg in it: the encoders'
    // banners and statistics for every file would go to the terminal of the window. Errors stay. Set once,
    // before the first converter's player or encoder thread exists.
    static std::once_flag logLevel;
    std::call_once(logLevel, [] { av_log_set_level(AV_LOG_ERROR); });
}

CBaseConvert::~CBaseConvert() {
    // A subclass has already run its Close; this one is for converters whose subclass has none.
    CBaseConvert::Close();
}

bool CBaseConvert::Start() {
    if (m_bError) {
        return false;
    }
    bool playing = false;
    try {
        playing = StartPlaying() >= 0;
    } catch (...) {
        m_bError = true;
        throw;
    }
    if (!playing) {
        m_bError = true;
    }
    return playing;
}

// The steps of Start after the error test; the result of the latest step, negative when one failed.
int CBaseConvert::StartPlaying() {
    // A cancelled Start makes no output: nobody waits for that conversion any more.
    if (!OpenSource(m_strSrcPath.c_str()) || m_bCancelled) {
        return CONVERT_E_OPEN;
    }
    // Opening the output empties it: an output that is the source, under whatever name, would destroy the
    // recording before playback read it.
    if (NamesSameFile(m_strSrcPath, m_strDstPath) || !OpenOutput(m_strDstPath.c_str()) || m_bCancelled) {
        return CONVERT_E_OPEN;
    }
    int result;
    if (m_bTranscodeVideo || m_bTranscodeAudio) {
        if (!m_pWorkBuffer && !ObtainWorkBuffer()) {
            return CONVERT_E_NO_BUFFER;
        }
        if ((result = SetControl(PLAY_CONTROL_MODE, PLAY_MODE_DECODED)) < 0) {
            return result;
        }
        result = RegisterCallback(PLAY_CALLBACK_DECODED_FRAME, reinterpret_cast<void*>(&OnDecodedFrame),
                                  PLAY_FOURCC_YV12);
    } else {
        if ((result = SetControl(PLAY_CONTROL_MODE, PLAY_MODE_STREAM)) < 0) {
            return result;
        }
        result = RegisterCallback(PLAY_CALLBACK_STREAM_FRAME, reinterpret_cast<void*>(&OnStreamFrame), 0);
    }
    if (result < 0) {
        return result;
    }
    if ((result = RegisterCallback(PLAY_CALLBACK_END, reinterpret_cast<void*>(&OnEndOfFile), 0)) < 0) {
        return result;
    }
    return SetControl(PLAY_CONTROL_STATE, PLAY_STATE_PLAY);
}

// One buffer serves every encoded frame: one YV12 picture of the probed size, or the largest audio frame's
// A-law bytes when those are more (audio frames of seconds, or a source without video). A source with neither
// has size 0 and gets no buffer; so does a size that an int cannot count.
bool CBaseConvert::ObtainWorkBuffer() {
    const std::int64_t size =
        std::max(std::int64_t{m_nWidth} * m_nHeight * 3 / 2, std::int64_t{m_nLargestAudioFrame});
    if (size <= 0 || size > INT_MAX) {
        return false;
    }
    m_pWorkBuffer.reset(new (std::nothrow) std::uint8_t[size]());
    if (!m_pWorkBuffer) {
        return false;
    }
    m_nWorkBufferSize = static_cast<int>(size);
    return true;
}

bool CBaseConvert::Pause() {
    if (!m_hPlayer) {
        return false;
    }
    return SetControl(PLAY_CONTROL_STATE, PLAY_STATE_PAUSE) >= 0;
}

int CBaseConvert::GetProgress() const {
    if (m_bError || !m_hPlayer || m_strSrcPath.empty() || m_strDstPath.empty()) {
        return CONVERT_PROGRESS_FAILED;
    }
    PLAY_HANDLE player = m_hPlayer.get();
    // The end callback (drain, trailer) may fail while the library is being asked: the flag is tested again
    // after the reads, so that such a conversion never shows as done.
    const auto unlessFailed = [this](int progress) { return m_bError ? CONVERT_PROGRESS_FAILED : progress; };

    std::int32_t endReached = 0;
    int size = sizeof endReached;
    if (Play_GetAttribute(player, PLAY_ATTR_END_REACHED, &endReached, &size) < 0) {
        return CONVERT_PROGRESS_FAILED;
    }
    if (endReached != 0) {
        return unlessFailed(CONVERT_PROGRESS_DONE);
    }

    std::int64_t total = 0;
    size = sizeof total;
    if (Play_GetAttribute(player, PLAY_ATTR_TOTAL, &total, &size) < 0 || total == 0) {
        return CONVERT_PROGRESS_FAILED;
    }
    std::int64_t position = 0;
    size = sizeof position;
    if (Play_GetAttribute(player, PLAY_ATTR_POSITION, &position, &size) < 0) {
        return CONVERT_PROGRESS_FAILED;
    }
    return unlessFailed(ProgressPercent(position, total));
}

void CBaseConvert::Close() {
    // No callback runs once the player is released, so only then may what the callbacks use go.
    m_hPlayer.reset();
    m_pWorkBuffer.reset();
    m_nWorkBufferSize = 0;
    // A converter deleted before the end of the source still leaves a complete file of what it wrote. Close
    // runs from destructors: FinishOutput lets nothing escape.
    FinishOutput();
    m_pKeyFrame.reset();
    m_encodedPackets.clear();
    m_nEncodedPackets = 0;
    m_pVideoCodecCtx.reset();
    m_pVideoCodec = nullptr;
    m_pPicture.reset();
    m_videoPacket.reset();
}

bool CBaseConvert::AddAudioStream() { return true; }

bool CBaseConvert::OpenSource(const wchar_t* srcPath) {
    if (m_hPlayer) {
        return true;
    }
    const PlayCreateParams params{kCreateParamsSize, {0, 0, 0, 0}, 1, srcPath, 1};
    PLAY_HANDLE player = nullptr;
    const int created = Play_CreateW(&player, &params);
    if (player != nullptr) {
        m_hPlayer.reset(player);
    }
    if (created < 0 || !m_hPlayer) {
        return false;
    }
    if (SetControl(PLAY_CONTROL_MODE, PLAY_MODE_PROBE) < 0) {
        return false;
    }

    int result = 0;
    ProbePass pass;
    do {
        // The pass grows with the recording: a cancelled Start ends it between two frames.
        if (m_bCancelled) {
            return false;
        }
        DecodedFrame* raw = nullptr;
        result = Play_GetDecodeFrame(player, 0, &raw);
        if (result < 0) {
            break;
        }
        const DecodedFramePtr frame(raw, DecodedFrameReturn{player});
        if (frame == nullptr || frame->frameInfo == nullptr) {
            result = CONVERT_E_BAD_STREAM;
        } else if (const int checked = ProbeFrame(*frame->frameInfo, *frame, pass); checked < 0) {
            result = checked;
        }
    } while (result >= 0);

    if (result != PLAY_E_END_OF_FILE) {
        return false;
    }
    // Nothing to write: Matroska's muxer would leave a file that no reader takes.
    if (!m_pKeyFrame && !pass.audioSeen) {
        return false;
    }
    if (pass.halfHeight) {
        m_nHeight *= 2;
    }
    // Playback hands over the same frames again, now on the output's timeline.
    m_timeline.Restart();
    m_nVideoPictures = 0;
    if (pass.firstAudioTime) {
        m_nFirstAudioMs = FileTimeOfProbeTime(*pass.firstAudioTime);
    }
    if (pass.firstVideoTime) {
        m_nFirstVideoMs = FileTimeOfProbeTime(*pass.firstVideoTime);
    }

    float rate = 0.0f;
    int size = sizeof rate;
    m_fFrameRate = 0.0f;
    if (Play_GetAttribute(player, PLAY_ATTR_FRAME_RATE, &rate, &size) < 0) {
        return false;
    }
    // Written so that a rate that is not a number also counts as unknown.
    m_fFrameRate = rate >= kMinFrameRate ? rate : kDefaultFrameRate;
    m_pictureClock = pass.pictureClock.Measure(rate);
    m_pictureClock.Shift(m_timeline.Shift());
    m_soundClock = pass.soundClock.Measure();
    m_commonGaps.Finish(m_timeline.Shift(), m_pictureClock.IntervalMs());
    // Pictures lost in a step of two intervals or less are filled at the next picture, at most two intervals
    // after their time: only longer holes are kept.
    m_audioHoles.Finish(m_timeline.Shift(), 0);
    m_videoHoles.Finish(m_timeline.Shift(), std::llround(2 * m_pictureClock.IntervalMs()));

    if (SetControl(PLAY_CONTROL_MODE, PLAY_MODE_AFTER_PROBE) < 0) {
        return false;
    }
    return SetControl(PLAY_CONTROL_STATE, PLAY_STATE_STOP) >= 0;
}

// Learns from one frame of the probe pass; CONVERT_E_BAD_STREAM when the file cannot be converted.
int CBaseConvert::ProbeFrame(const FrameInfo& frame, const DecodedFrame& decoded, ProbePass& pass) {
    const bool clockBack = StampFrame(frame);
    if (frame.type == FRAME_TYPE_AUDIO) {
        m_commonGaps.AddAudio(m_nAudioPts, AudioFrameMs(frame));
        pass.soundClock.AddSound(frame.timestamp,
                                 static_cast<std::uint32_t>(std::max<std::int64_t>(AudioSamples(frame), 0)));
        if (pass.lastAudioTime) {
            m_audioHoles.Add(*pass.lastAudioTime, pass.lastAudioEnd, m_nAudioPts);
        }
        pass.lastAudioTime = m_nAudioPts;
        pass.lastAudioEnd = m_nAudioPts + AudioFrameMs(frame);
        pass.audioSeen = true;
        if (!pass.firstAudioTime) {
            pass.firstAudioTime = m_nAudioPts;
        }
        m_nLargestAudioFrame = std::max(m_nLargestAudioFrame, ALawFrameSize(&decoded));
        OnProbeAudioFrame(&decoded);
        if (frame.codec != AUDIO_CODEC_ALAW) {
            m_bTranscodeAudio = true;
        }
        return 0;
    }
    if (!IsVideoFrameType(frame.type)) {
        return CONVERT_E_BAD_STREAM;
    }
    int result = 0;
    // The stream copy takes its parameter sets from the first key frame only.
    if (frame.type == FRAME_TYPE_KEY && !pass.keyCopied) {
        m_pKeyFrame = std::make_unique<KeyFrameCopy>(frame);
        pass.keyCopied = true;
        pass.firstVideoTime = m_nVideoPts;
    }
    // The last picture lasts as long as the one before it, by the recorder's clock.
    if (pass.keyCopied) {
        pass.pictureClock.AddPicture(frame.timestamp, m_nVideoPts, clockBack);
        if (pass.lastVideoTime) {
            m_nLastVideoIntervalMs = std::max(ClockDifferenceMs(frame.timestamp, *pass.lastVideoTime), 0);
        }
        pass.lastVideoTime = frame.timestamp;
        m_commonGaps.AddPicture(m_nVideoPts);
        if (pass.lastPictureTime) {
            m_videoHoles.Add(*pass.lastPictureTime, *pass.lastPictureTime, m_nVideoPts);
        }
        pass.lastPictureTime = m_nVideoPts;
    }
    if (!IsCopyableVideoCodec(frame.codec)) {
        m_bTranscodeVideo = true;
    }
    const int width = frame.width;
    const int height = frame.height;
    if (m_nWidth != 0 && m_nHeight != 0 && (width != m_nWidth || height != m_nHeight)) {
        result = CONVERT_E_BAD_STREAM;
    }
    m_nWidth = width;
    m_nHeight = height;
    if (IsHalfHeight(width, height)) {
        pass.halfHeight = true;
        m_bTranscodeVideo = true;
    }
    if (frame.byteFlag != 0 && frame.wordFlag != 0) {
        m_bTranscodeVideo = true;
    }
    return result;
}

int CBaseConvert::EncodeAudio(std::uint8_t* buf, int bufSize, const DecodedFrame* frame) {
    // The work buffer holds the probe's largest frame; a larger one (the file changed since) fails the
    // conversion rather than losing its end.
    if (bufSize < 0 || ALawFrameSize(frame) > static_cast<std::uint32_t>(bufSize)) {
        return -1;
    }
    return EncodeALawFrame(buf, bufSize, frame);
}

bool CBaseConvert::OnProbeAudioFrame(const DecodedFrame* /*frame*/) { return true; }

// Each output is completed here, after the encoder's held-back pictures: the Matroska and MP4 trailer, the
// AVI's indexes and final header. The library shows the end only once this has returned.
void CBaseConvert::OnEndOfFile(PLAY_HANDLE /*player*/, void* user) {
    auto* self = static_cast<CBaseConvert*>(user);
    if (self == nullptr) {
        return;
    }
    self->m_bSourceEnded = true;
    try {
        self->FinishOutput();
    } catch (...) {
        self->m_bError = true;
    }
}

// The callbacks run on the library's thread, inside its C code: nothing may be thrown through it, so a
// failure that throws counts as a failed write.
void CBaseConvert::OnStreamFrame(PLAY_HANDLE /*player*/, const FrameInfo* frame, void* user) {
    auto* self = static_cast<CBaseConvert*>(user);
    if (self == nullptr || frame == nullptr) {
        return;
    }
    try {
        self->WriteStreamFrame(*frame);
    } catch (...) {
        self->m_bError = true;
    }
}

void CBaseConvert::OnDecodedFrame(PLAY_HANDLE /*player*/, const DecodedFrame* frame, void* user) {
    auto* self = static_cast<CBaseConvert*>(user);
    if (self == nullptr || frame == nullptr) {
        return;
    }
    try {
        self->WriteDecodedFrame(*frame);
    } catch (...) {
        self->m_bError = true;
    }
}

void CBaseConvert::WriteStreamFrame(const FrameInfo& frame) {
    if (m_bError) {
        return;
    }
    StampFrame(frame);
    bool written = true;
    if (frame.type == FRAME_TYPE_AUDIO) {
        written = WriteAudio(frame.data, frame.dataSize);
    } else if (IsVideoFrameType(frame.type)) {
        written = WriteVideo(frame.data, frame.dataSize, frame.type == FRAME_TYPE_KEY);
    }
    if (!written) {
        m_bError = true;
    }
}

void CBaseConvert::WriteDecodedFrame(const DecodedFrame& frame) {
    const FrameInfo* info = frame.frameInfo;
    if (m_bError || info == nullptr) {
        return;
    }
    // Every frame, also one that writes nothing, so that playback meets the frames the probe met.
    StampFrame(*info);
    bool written = true;
    if (info->type == FRAME_TYPE_AUDIO) {
        if (m_bTranscodeAudio) {
            const int size = EncodeAudio(m_pWorkBuffer.get(), m_nWorkBufferSize, &frame);
            if (size < 0) {
                m_bError = true;
                return;
            }
            written = WriteAudio(m_pWorkBuffer.get(), size);
        } else {
            written = WriteAudio(info->data, info->dataSize);
        }
    } else if (IsVideoFrameType(info->type)) {
        bool isKey = info->type == FRAME_TYPE_KEY;
        if (m_bTranscodeVideo) {
            // The encoders read a picture of the probed size: another one (the file changed since the probe)
            // would be read past its end. A record without a size has no picture and nothing to encode.
            if (info->width == 0 || info->height == 0) {
                return;
            }
            if (!IsProbedPicture(frame)) {
                m_bError = true;
                return;
            }
            const int size = EncodeVideo(m_pWorkBuffer.get(), m_nWorkBufferSize, &isKey, &frame);
            if (size < 0) {
                m_bError = true;
                return;
            }
            written = WriteVideo(m_pWorkBuffer.get(), size, isKey);
        } else {
            written = WriteVideo(info->data, info->dataSize, isKey);
        }
    }
    if (!written) {
        m_bError = true;
    }
}

bool CBaseConvert::IsProbedPicture(const DecodedFrame& frame) const {
    const FrameInfo& info = *frame.frameInfo;
    const int height = DeliveredHeight(info.width, info.height);
    return frame.picture != nullptr && info.width == m_nWidth && height == m_nHeight &&
           frame.lumaStride == m_nWidth;
}

bool CBaseConvert::StampFrame(const FrameInfo& frame) {
    if (frame.type == FRAME_TYPE_AUDIO) {
        m_nAudioPts = m_timeline.StampAudio(frame.timestamp, AudioFrameMs(frame));
    } else if (IsVideoFrameType(frame.type)) {
        if (const auto stamped = m_timeline.StampVideo(frame.timestamp, frame.type == FRAME_TYPE_KEY)) {
            m_nVideoPts = stamped->time;
            ++m_nVideoPictures;
            return stamped->clockBack;
        }
    }
    return false;
}

int CBaseConvert::SetControl(int id, int value) {
    return Play_SetControl(m_hPlayer.get(), id, &value, sizeof value);
}

int CBaseConvert::RegisterCallback(int type, void* callback, std::uint32_t fourcc) {
    const PlayCallbackRecord record{callback, this, fourcc, 0};
    return Play_RegisterCallbackFunction(m_hPlayer.get(), type, &record, sizeof record);
}
