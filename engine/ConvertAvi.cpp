#include "ConvertAvi.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "MivraFrames.h"

namespace {

// The xvidcore interface version that every record carries (1.3.2).
constexpr int kXvidVersion = XVID_MAKE_VERSION(1, 3, 2);

// MPEG quantisation; half-pel motion vectors, four vectors a macroblock, high-quality AC prediction;
// half-pel refinement of the 16x16 search.
constexpr int kVolFlags = XVID_VOL_MPEGQUANT;
constexpr int kVopFlags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V | XVID_VOP_HQACPRED;
constexpr int kMotion = XVID_ME_HALFPELREFINE16;
static_assert(kVolFlags == 1 && kVopFlags == 0x86 && kMotion == 0x10);
// No B-frames: AVI has no time on its chunks, and readers place a picture that the decoder hands out late
// (FFmpeg one picture late) or give it the time of the one before (GStreamer). Each picture in its own
// chunk, in order, is what every reader places right.
constexpr int kMaxBFrames = 0;
constexpr int kBQuantRatio = 150;
constexpr int kBQuantOffset = 100;

// The most that xvidcore writes for one macroblock: six blocks of 64 coefficients, each at most a 30-bit
// escape code, with the macroblock's header and motion vectors; and room for the VOL and VOP headers.
constexpr std::int64_t kMaxMacroblockBytes = 1600;
constexpr std::int64_t kMaxHeaderBytes = 4096;

// Far more than xvidcore ever holds back; a drain that goes on longer has gone wrong.
constexpr int kMaxHeldPictures = 64;

constexpr DWORD kVideoQuality = 10000;
constexpr DWORD kAudioScale = 2;
constexpr DWORD kAudioRate = 16000;  // with the scale of 2: 8000 samples a second
constexpr DWORD kAudioQuality = 0xFFFFFFFFu;
constexpr int kAudioSampleRate = 8000;
constexpr std::uint8_t kAlawSilence = 0xD5;  // the A-law code of 0
// The shortest silence that fills part of a hole ahead of the sound that ends it.
constexpr std::int64_t kFillPieceSamples = kAudioSampleRate / 2;
// How far the file may run past a picture held back before the sound of that time is written.
constexpr std::int64_t kLongestHoldMs = 1000;

void SetRect(RECT* rect, LONG left, LONG top, LONG right, LONG bottom) { *rect = {left, top, right, bottom}; }

// A-law silence a second long, written in pieces of at most this.
const std::uint8_t* SilenceSecond() {
    static const std::vector<std::uint8_t> silence(kAudioSampleRate, kAlawSilence);
    return silence.data();
}

xvid_enc_frame_t FrameRecord(std::uint8_t* buf, int bufSize) {
    xvid_enc_frame_t frame{};
    frame.version = kXvidVersion;
    frame.vol_flags = kVolFlags;
    frame.par = XVID_PAR_11_VGA;
    frame.vop_flags = kVopFlags;
    frame.motion = kMotion;
    frame.type = XVID_TYPE_AUTO;
    frame.quant = 0;
    frame.bitstream = buf;
    frame.length = bufSize;
    return frame;
}

}  // namespace

CConvertAvi::CConvertAvi(const wchar_t* srcPath, const wchar_t* dstPath) : CBaseConvert(srcPath, dstPath) {}

CConvertAvi::~CConvertAvi() {
    CConvertAvi::Close();
    if (m_bAviFileInit) {
        AVIFileExit();
    }
}

void CConvertAvi::Close() {
    // The player goes first, so that no callback runs while the encoder is drained.
    m_hPlayer.reset();
    FinishOutput();
    CBaseConvert::Close();
    m_pAviVideoStream.reset();
    m_pAviAudioStream.reset();
    m_pAviFile.reset();
    m_hXvidEncoder.reset();
    m_pBitstream.reset();
    m_nBitstreamSize = 0;
    m_nVideoFrames = 0;
    m_nAudioChunks = 0;
    m_nAudioSamples = 0;
    m_bPictureHeld = false;
    m_nLastPictureMs.reset();
    m_nLastSoundMs.reset();
}

bool CConvertAvi::OpenOutput(const wchar_t* dstPath) {
    // A resumed conversion keeps its file, streams, encoder and counters.
    if (m_bOutputOpened) {
        return true;
    }
    m_statedRate = AviPlacement::StatedRate(m_pictureClock, m_soundClock);
    m_placement = AviPlacement(m_pictureClock, m_soundClock, m_commonGaps, m_nFirstVideoMs, m_nFirstAudioMs);
    // No file is made for a conversion whose encoder cannot be.
    if (m_bTranscodeVideo && !CreateXvidEncoder()) {
        return false;
    }
    AVIFileInit();
    m_bAviFileInit = true;

    PAVIFILE file = nullptr;
    if (AVIFileOpenW(&file, dstPath, OF_WRITE | OF_SHARE_DENY_WRITE | OF_CREATE, nullptr) < 0) {
        return false;
    }
    m_pAviFile.reset(file);
    m_bOutputOpened = true;
    if (struct stat opened{}; AVIFileStat(file, &opened) == AVIERR_OK) {
        m_outputIdentity.Remember(m_strDstPath, opened);
    }
    // Only the streams that the source has: an empty one is a stream that readers warn about.
    if ((m_pKeyFrame && !CreateVideoStream()) || (m_nFirstAudioMs && !CreateAudioStream())) {
        return false;
    }
    m_nLeadPictures = m_placement.LeadPictures();
    m_nLeadSilence = m_placement.LeadSilence();
    m_nVideoFrames = 0;
    m_nAudioChunks = 0;
    m_nAudioSamples = 0;
    return true;
}

bool CConvertAvi::CreateVideoStream() {
    AVISTREAMINFOW video{};
    video.fccType = streamtypeVIDEO;
    // 'XVID' in both modes, also when the picture format says 'H264'.
    video.fccHandler = mmioFOURCC('X', 'V', 'I', 'D');
    video.dwScale = m_statedRate.scale;
    video.dwRate = m_statedRate.rate;
    video.dwQuality = kVideoQuality;
    SetRect(&video.rcFrame, 0, 0, m_nWidth, m_nHeight);
    PAVISTREAM stream = nullptr;
    if (AVIFileCreateStreamW(m_pAviFile.get(), &stream, &video) < 0) {
        return false;
    }
    m_pAviVideoStream.reset(stream);

    BITMAPINFOHEADER picture{};
    picture.biSize = sizeof picture;
    picture.biWidth = m_nWidth;
    picture.biHeight = m_nHeight;
    picture.biPlanes = 1;
    picture.biBitCount = 12;
    picture.biCompression =
        m_bTranscodeVideo ? mmioFOURCC('X', 'V', 'I', 'D') : mmioFOURCC('H', '2', '6', '4');
    // Truncated to 32 bits, as the recorder software's int arithmetic gave it.
    picture.biSizeImage = static_cast<DWORD>(std::int64_t{m_nWidth} * m_nHeight * 3 / 2);
    return AVIStreamSetFormat(stream, 0, &picture, sizeof picture) >= 0;
}

bool CConvertAvi::CreateAudioStream() {
    AVISTREAMINFOW audio{};
    audio.fccType = streamtypeAUDIO;
    audio.dwScale = kAudioScale;
    audio.dwRate = kAudioRate;
    audio.dwQuality = kAudioQuality;
    audio.dwSampleSize = 1;
    PAVISTREAM stream = nullptr;
    if (AVIFileCreateStreamW(m_pAviFile.get(), &stream, &audio) < 0) {
        return false;
    }
    m_pAviAudioStream.reset(stream);

    WAVEFORMATEX alaw{};
    alaw.wFormatTag = WAVE_FORMAT_ALAW;
    alaw.nChannels = 1;
    alaw.nSamplesPerSec = kAudioSampleRate;
    alaw.nAvgBytesPerSec = kAudioSampleRate;
    alaw.nBlockAlign = 1;
    alaw.wBitsPerSample = 8;
    static_assert(sizeof alaw == 18);
    return AVIStreamSetFormat(stream, 0, &alaw, sizeof alaw) >= 0;
}

bool CConvertAvi::WriteLeadPictures() {
    const bool written = WriteEmptyPictures(m_nLeadPictures);
    m_nLeadPictures = 0;
    return written;
}

bool CConvertAvi::WriteEmptyPictures(std::int64_t count) {
    for (; count > 0; --count) {
        if (m_nVideoFrames == INT_MAX ||
            AVIStreamWrite(m_pAviVideoStream.get(), m_nVideoFrames, 1, nullptr, 0, 0, nullptr, nullptr) < 0) {
            return false;
        }
        ++m_nVideoFrames;
    }
    return true;
}

bool CConvertAvi::WriteLeadSilence() {
    const bool written = WriteSilence(m_nLeadSilence);
    m_nLeadSilence = 0;
    return written;
}

bool CConvertAvi::WriteSilence(std::int64_t samples) {
    while (samples > 0) {
        const auto size = static_cast<LONG>(std::min<std::int64_t>(samples, kAudioSampleRate));
        if (m_nAudioChunks == INT_MAX || AVIStreamWrite(m_pAviAudioStream.get(), m_nAudioChunks, 1,
                                                        SilenceSecond(), size, 0, nullptr, nullptr) < 0) {
            return false;
        }
        ++m_nAudioChunks;
        m_nAudioSamples += size;
        samples -= size;
    }
    return true;
}

// A hole in the pictures while the sound goes on (the recorder lost pictures) is filled with empty ones,
// so that each picture plays near its time: never further from it than half an interval plus the
// recording's jitter, at most one interval (AviPlacement::PictureChunk), unless the pictures before it
// took every slot up to there.
bool CConvertAvi::PlacePicture(std::int64_t time, std::size_t count, std::optional<std::int64_t> following) {
    return WriteEmptyPictures(m_placement.PictureChunk(time, m_nVideoFrames, following, count) -
                              m_nVideoFrames);
}

// Likewise silence for a hole in the sound while there are pictures.
bool CConvertAvi::PlaceSound() {
    return WriteSilence(m_placement.SilenceBefore(m_nAudioPts, m_nAudioSamples));
}

// Never into the next picture's slot, nor the one before it, which a picture stamped together with the one
// after it may take: PlacePicture then finds the rest of the hole to fill, and the stream holds the same
// chunks as when the hole is filled at once. A picture held back with a hole after it that this time lies
// in goes first: the probe knows the picture after it.
bool CConvertAvi::FillPicturesTo(std::int64_t time) {
    if (!m_pAviVideoStream || !m_pAviAudioStream || !m_nFirstVideoMs) {
        return true;
    }
    std::int64_t next = 0;
    if (m_bPictureHeld) {
        // A picture held back over a second before this sound goes now whatever comes after it, or the sound
        // of the time between would lie before it in the file: a picture stamped together with the next one
        // is no further from it, and the next one is later than this sound, by the file's order.
        const auto nextMs = m_videoHoles.NextAfter(m_heldPicture.time);
        const bool hole = nextMs && *nextMs > time;
        if (!hole && time - m_heldPicture.time <= kLongestHoldMs) {
            return true;
        }
        if (!WriteHeldPicture(hole ? nextMs : std::nullopt)) {
            return false;
        }
        if (!hole) {
            return true;
        }
        next = m_placement.PictureChunk(*nextMs, m_nVideoFrames) - 1;
    } else if (!m_nLastPictureMs) {
        next = m_placement.LeadPictures();
    } else if (const auto nextMs = m_videoHoles.NextAfter(*m_nLastPictureMs); nextMs && *nextMs > time) {
        next = m_placement.PictureChunk(*nextMs, m_nVideoFrames) - 1;
    } else {
        return true;
    }
    const std::int64_t count =
        std::min(m_placement.PictureChunk(time, m_nVideoFrames), next) - m_nVideoFrames;
    if (count < 1) {
        return true;
    }
    m_nLeadPictures = std::max<std::int64_t>(m_nLeadPictures - count, 0);
    return WriteEmptyPictures(count);
}

// Silence in pieces of half a second at least, so that the hole adds few chunks. It stops short of the next
// sound by more than the jitter that PlaceSound leaves alone, so that PlaceSound writes the rest of the hole
// and the stream holds the same samples as when the hole is filled at once. Before the first sound, the lead
// silence goes up to the first sound's sample.
bool CConvertAvi::FillSoundTo(std::int64_t time) {
    if (!m_pAviAudioStream || !m_pAviVideoStream) {
        return true;
    }
    std::int64_t next = 0;
    if (!m_nLastSoundMs) {
        next = m_placement.LeadSilence();
    } else if (const auto nextMs = m_audioHoles.NextAfter(*m_nLastSoundMs); nextMs && *nextMs > time) {
        next = m_placement.SoundSample(*nextMs) - m_placement.JitterSamples() - 1;
    } else {
        return true;
    }
    const std::int64_t late = std::min(m_placement.SoundSample(time), next) - m_nAudioSamples;
    if (late < kFillPieceSamples) {
        return true;
    }
    m_nLeadSilence = std::max<std::int64_t>(m_nLeadSilence - late, 0);
    return WriteSilence(late);
}

bool CConvertAvi::CreateXvidEncoder() {
    if (m_hXvidEncoder) {
        return true;
    }
    xvid_gbl_info_t info{};
    info.version = kXvidVersion;
    if (xvid_global(nullptr, XVID_GBL_INFO, &info, nullptr) < 0) {
        return false;
    }
    xvid_gbl_init_t init{};
    init.version = kXvidVersion;
    init.cpu_flags = 0;  // the library detects the processor
    init.debug = 0;
    if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) {
        return false;
    }
    xvid_enc_create_t create{};
    create.version = kXvidVersion;
    create.profile = XVID_PROFILE_AS_L0;
    create.width = m_nWidth;
    create.height = m_nHeight;
    // xvidcore's own threads make it slower, not faster: the same 60 s of 704x576 took 1.3-1.6 s without
    // them and 7-17 s with the 8 that the information call reports, for identical bytes. So none.
    create.num_threads = 0;
    create.max_bframes = kMaxBFrames;
    // A picture lasts fincr / fbase seconds, as in the stream.
    create.fincr = static_cast<int>(m_statedRate.scale);
    create.fbase = static_cast<int>(m_statedRate.rate);
    create.bquant_ratio = kBQuantRatio;
    create.bquant_offset = kBQuantOffset;
    const std::int64_t macroblocks =
        (std::int64_t{m_nWidth} + 15) / 16 * ((std::int64_t{m_nHeight} + 15) / 16);
    const std::int64_t bitstreamSize = macroblocks * kMaxMacroblockBytes + kMaxHeaderBytes;
    if (bitstreamSize > INT_MAX) {
        return false;
    }
    m_pBitstream.reset(new (std::nothrow) std::uint8_t[bitstreamSize]);
    if (!m_pBitstream) {
        return false;
    }
    m_nBitstreamSize = static_cast<int>(bitstreamSize);
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || create.handle == nullptr) {
        return false;
    }
    m_hXvidEncoder.reset(create.handle);
    return true;
}

int CConvertAvi::EncodeVideo(std::uint8_t* buf, int bufSize, bool* isKey, const DecodedFrame* frame) {
    if (buf == nullptr || bufSize <= 0 || isKey == nullptr || frame == nullptr ||
        frame->frameInfo == nullptr || !IsVideoFrameType(frame->frameInfo->type) || !m_hXvidEncoder) {
        return -1;
    }
    // Nothing before the first key frame: those pictures are made from a picture that is not there.
    if (!TakeVideoFrame(*isKey)) {
        return 0;
    }
    xvid_enc_frame_t record = FrameRecord(m_pBitstream.get(), m_nBitstreamSize);
    record.input.csp = XVID_CSP_YV12;
    record.input.plane[0] = frame->picture;  // Y, then V, then U, back to back
    record.input.stride[0] = frame->lumaStride;
    xvid_enc_stats_t stats{};
    stats.version = kXvidVersion;
    const int result = xvid_encore(m_hXvidEncoder.get(), XVID_ENC_ENCODE, &record, &stats);
    if (result < 0) {
        return result;
    }
    // 0 bytes: the picture is held back for B-frames and comes out with a later one, or in the drain.
    *isKey = (record.out_flags & XVID_KEYFRAME) != 0;
    return result;
}

void CConvertAvi::FinishOutput() noexcept {
    if (!m_pAviFile) {
        return;  // never made, or completed already
    }
    if (m_hXvidEncoder && !m_bError) {
        try {
            if (!DrainXvidEncoder()) {
                m_bError = true;
            }
        } catch (...) {
            m_bError = true;
        }
    }
    // The last picture has none after it.
    try {
        if (!m_bError && !WriteHeldPicture(std::nullopt)) {
            m_bError = true;
        }
    } catch (...) {
        m_bError = true;
    }
    m_bPictureHeld = false;
    // The last chunks wait in the writer's buffer, and the indexes and the final header are written only
    // now: a full disk may show first here. The file's release, the last one, completes it and says whether
    // all of it was written; until then the end of the source is no finished conversion.
    m_pAviVideoStream.reset();
    m_pAviAudioStream.reset();
    if (AVIFileRelease(m_pAviFile.release()) == AVIFILE_RELEASE_FAILED) {
        m_bError = true;
    }
    // The output folder removed or the file renamed meanwhile: the writes went into a file no one can open.
    if (!m_outputIdentity.StillNamed()) {
        m_bError = true;
    }
    // A file without a chunk (a converter deleted before its first frame) has no picture to show.
    if (m_nVideoFrames == 0 && m_nAudioChunks == 0) {
        m_bError = true;
        m_outputIdentity.Remove();
    }
}

// Input of XVID_CSP_NULL asks for the held-back pictures, one a call; 0 bytes is encoder lag, not the end.
bool CConvertAvi::DrainXvidEncoder() {
    for (int i = 0; i < kMaxHeldPictures; ++i) {
        xvid_enc_frame_t record = FrameRecord(m_pBitstream.get(), m_nBitstreamSize);
        record.input.csp = XVID_CSP_NULL;
        xvid_enc_stats_t stats{};
        stats.version = kXvidVersion;
        const int result = xvid_encore(m_hXvidEncoder.get(), XVID_ENC_ENCODE, &record, &stats);
        if (result == XVID_ERR_END) {
            return true;
        }
        if (result < 0 || !WriteVideo(m_pBitstream.get(), result, (record.out_flags & XVID_KEYFRAME) != 0)) {
            return false;
        }
    }
    return false;
}

bool CConvertAvi::WriteVideo(const std::uint8_t* data, int size, bool isKey) {
    if (size == 0) {
        return true;
    }
    if (m_hXvidEncoder) {
        data = size <= m_nBitstreamSize ? m_pBitstream.get() : nullptr;
    } else if (!TakeVideoFrame(isKey)) {
        return true;  // before the first key frame
    }
    if (data == nullptr || size < 0 || !m_pAviVideoStream || !WriteLeadPictures() ||
        !WriteHeldPicture(m_nVideoPts) || !FillSoundTo(m_nVideoPts)) {
        return false;
    }
    m_heldPicture.bytes.assign(data, data + size);
    m_heldPicture.isKey = isKey;
    m_heldPicture.time = m_nVideoPts;
    m_heldPicture.count = m_nVideoPictures - 1;
    m_bPictureHeld = true;
    return true;
}

bool CConvertAvi::WriteHeldPicture(std::optional<std::int64_t> following) {
    if (!m_bPictureHeld) {
        return true;
    }
    m_bPictureHeld = false;
    const HeldPicture& held = m_heldPicture;
    if (!PlacePicture(held.time, held.count, following) || m_nVideoFrames == INT_MAX ||
        AVIStreamWrite(m_pAviVideoStream.get(), m_nVideoFrames, 1, held.bytes.data(),
                       static_cast<LONG>(held.bytes.size()), held.isKey ? AVIIF_KEYFRAME : 0, nullptr,
                       nullptr) < 0) {
        return false;
    }
    ++m_nVideoFrames;
    m_nLastPictureMs = held.time;
    return true;
}

// One sample a call at the position of the earlier audio writes, as the recorder software wrote it; the
// writer counts the stream's length in bytes all the same.
bool CConvertAvi::WriteAudio(const std::uint8_t* data, int size) {
    if (size == 0) {
        return true;
    }
    if (data == nullptr || size < 0 || !m_pAviAudioStream || !FillPicturesTo(m_nAudioPts) ||
        !WriteLeadSilence() || !PlaceSound()) {
        return false;
    }
    if (AVIStreamWrite(m_pAviAudioStream.get(), m_nAudioChunks, 1, data, size, 0, nullptr, nullptr) < 0) {
        return false;
    }
    ++m_nAudioChunks;
    m_nAudioSamples += size;
    m_nLastSoundMs = m_nAudioPts;
    return true;
}
