#include "ConvertMp4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ALawEncoder.h"
#include "RecorderClock.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

constexpr int kTrackRate = 16000;
constexpr std::int64_t kTrackBitRate = 64000;
constexpr AVRational kTrackTimeBase{1, kTrackRate};
constexpr int kSamplesPerMs = kTrackRate / 1000;
// A longer gap (a clock set forward by hours or days) is not filled with encoded silence, which would cost
// 8 KB and some encoding time for every second of it: the packets after it carry the jump in their times.
constexpr std::int64_t kMaxSilenceMs = 10 * 60 * 1000;
// MP4 stores the distance from one sample to the next as 32 bits of the track's timescale, which is the
// sample rate for audio: 2^31 ticks at 16 kHz are 37.3 hours. Inside a longer gap a frame of silence every
// day keeps each distance storable, at a few hundred bytes a day.
constexpr std::int64_t kTicksPerHour = std::int64_t{kTrackRate} * 3600;
constexpr std::int64_t kLongestStep = 36 * kTicksPerHour;
constexpr std::int64_t kSilenceEvery = 24 * kTicksPerHour;
static_assert(kLongestStep < INT32_MAX);
// Samples read from the temporary file at a time.
constexpr std::size_t kReadChunk = 4096;

// The resampler's rates count in thousandths of a sample a second: the sound clock's rate to 0.125 ppm.
constexpr double kRateUnits = 1000;

// A 16-tap polyphase filter of 1024 phases, no interpolation between phases, cutoff at 0.8 of Nyquist, from
// the sound clock's rate to the track's: the source's samples take as long on the track as they did by the
// stamps. Exact in the long run: the resampler counts its position in whole fractions of the two rates.
SwrContextPtr MakeResampler(double samplesPerSecond) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    const auto inputRate = static_cast<int>(std::llround(samplesPerSecond * kRateUnits));
    const auto outputRate = static_cast<int>(kTrackRate * kRateUnits);
    if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, outputRate, &mono, AV_SAMPLE_FMT_S16, inputRate,
                            0, nullptr) < 0) {
        return nullptr;
    }
    SwrContextPtr swr(raw);
    if (av_opt_set_int(raw, "filter_size", 16, 0) < 0 || av_opt_set_int(raw, "phase_shift", 10, 0) < 0 ||
        av_opt_set_int(raw, "linear_interp", 0, 0) < 0 || av_opt_set_double(raw, "cutoff", 0.8, 0) < 0 ||
        av_opt_set_int(raw, "exact_rational", 0, 0) < 0 || swr_init(raw) < 0) {
        return nullptr;
    }
    return swr;
}

}  // namespace

CConvertMp4::CConvertMp4(const wchar_t* srcPath, const wchar_t* dstPath) : CBaseConvert(srcPath, dstPath) {}

CConvertMp4::~CConvertMp4() { CConvertMp4::Close(); }

bool CConvertMp4::Start() {
    if (m_bError) {
        return false;
    }
    // A resume keeps the file and what the probe put in it.
    if (!m_bPrepared) {
        if (!m_fileTemp.Create()) {
            m_bError = true;
            return false;
        }
        m_bPrepared = true;
    }
    return CBaseConvert::Start();
}

void CConvertMp4::Close() {
    CBaseConvert::Close();
    m_pResampler.reset();
    m_pAudioCodecCtx.reset();
    m_pAudioCodec = nullptr;
    m_pAudioFrame.reset();
    m_audioPacket.reset();
    m_pAudioStream = nullptr;
    CloseOutput();
    m_fileTemp.Close();
}

bool CConvertMp4::OnProbeAudioFrame(const DecodedFrame* frame) {
    const std::uint32_t count = ALawFrameSize(frame);  // 16-bit samples, as the A-law encoder counts them
    if (count == 0 || m_bAudioFailed) {
        return false;
    }
    // The samples as they are: how long they last on the track is known only once the probe has seen all
    // of them (the sound clock).
    if (!m_fileTemp.Append(frame->pcm, count)) {
        m_bAudioFailed = true;
        return false;
    }
    m_probedAudio.push_back({m_nAudioPts, count});
    return true;
}

bool CConvertMp4::AddAudioStream() {
    // The probe is over: the track is read from its start.
    if (m_bAudioFailed || !m_fileTemp.Rewind()) {
        return false;
    }
    m_readBuf.resize(kReadChunk);
    // The probe's times stay in m_nVideoPts until playback's first video frame from a key frame on: until
    // then no video of playback has a time.
    m_nVideoPts = -1;
    // The track comes from the probe and playback's audio frames carry nothing into the file, so nothing
    // asks the library to decode them: a copied video then plays in the stream mode, where the library
    // does not decode every picture for nothing. The first audio frame reaches WriteAudio in either mode.
    m_bTranscodeAudio = false;

    m_pAudioCodec = avcodec_find_encoder_by_name("libmp3lame");
    if (m_pAudioCodec == nullptr) {
        return false;
    }
    // The video track counts in ms, as its packets are stamped. The muxer's own choice (16000 for a time base
    // of 1/1000) would hold a step of 37 hours at most between two pictures, where the timeline makes steps
    // of up to 2^31 - 1 ms.
    if (av_opt_set_int(m_pFormatCtx->priv_data, "video_track_timescale", 1000, 0) < 0) {
        return false;
    }
    m_pAudioStream = avformat_new_stream(m_pFormatCtx.get(), nullptr);
    m_audioPacket.reset(av_packet_alloc());
    m_pAudioFrame.reset(av_frame_alloc());
    if (m_pAudioStream == nullptr || !m_audioPacket || !m_pAudioFrame || !OpenAudioEncoder() ||
        avcodec_parameters_from_context(m_pAudioStream->codecpar, m_pAudioCodecCtx.get()) < 0) {
        return false;
    }
    AVCodecContext* ctx = m_pAudioCodecCtx.get();
    m_pAudioStream->time_base = kTrackTimeBase;

    AVFrame* frame = m_pAudioFrame.get();
    frame->nb_samples = ctx->frame_size;
    frame->format = ctx->sample_fmt;
    if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        return false;
    }
    return true;
}

bool CConvertMp4::OpenAudioEncoder() {
    m_pAudioCodecCtx.reset(avcodec_alloc_context3(m_pAudioCodec));
    if (!m_pAudioCodecCtx) {
        return false;
    }
    AVCodecContext* ctx = m_pAudioCodecCtx.get();
    // The encoder takes planar samples; one plane of mono is laid out like the file's.
    ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
    ctx->bit_rate = kTrackBitRate;
    ctx->sample_rate = kTrackRate;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // Each frame carries the position of its first sample, from which the encoder stamps its packets.
    ctx->time_base = kTrackTimeBase;
    if ((m_pFormatCtx->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    m_bEncoderFed = false;
    return avcodec_open2(ctx, m_pAudioCodec, nullptr) >= 0;
}

bool CConvertMp4::EndAudioEncoder() {
    if (m_nGathered > 0 && !EncodeGatheredSamples()) {
        return false;
    }
    return avcodec_send_frame(m_pAudioCodecCtx.get(), nullptr) >= 0 && ReceiveAudioPackets();
}

// The encoder delays its output by its priming and stamps each packet from the frame its first sample came
// from, so across a jump in its frames' positions the packet that carries the first samples after the gap
// would be stamped before it, and MP4 would make that packet last the whole gap. The sound after the gap
// gets an encoder of its own instead: its first packets carry only the priming, inside the gap, and the
// first samples after it are placed at their own time.
bool CConvertMp4::SkipGap(std::int64_t start) {
    if (m_bEncoderFed && (!EndAudioEncoder() || !OpenAudioEncoder())) {
        return false;
    }
    while (m_nLastAudioDts && start - *m_nLastAudioDts > kLongestStep) {
        m_nNextSample = *m_nLastAudioDts + kSilenceEvery;
        if (!FeedSilence(m_pAudioCodecCtx->frame_size) || !EndAudioEncoder() || !OpenAudioEncoder()) {
            return false;
        }
    }
    m_nNextSample = start;
    return true;
}

bool CConvertMp4::WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase) {
    if (stream == m_pVideoStream && packet->dts != AV_NOPTS_VALUE) {
        // The muxer stores a step from one picture's decoding time to the next of INT32_MAX - 1 ticks at
        // most, one ms short of the longest step the timeline makes. A picture after such a step is decoded
        // 1 ms before it is shown: its own time stays.
        if (m_nLastVideoDts && packet->dts - *m_nLastVideoDts >= INT32_MAX) {
            packet->dts = *m_nLastVideoDts + INT32_MAX - 1;
        }
        m_nLastVideoDts = packet->dts;
    }
    return CBaseConvert::WritePacket(packet, stream, timeBase);
}

int CConvertMp4::EncodeAudio(std::uint8_t* /*buf*/, int /*bufSize*/, const DecodedFrame* /*frame*/) {
    return 0;
}

bool CConvertMp4::WriteAudio(const std::uint8_t* /*data*/, int /*size*/) {
    // In step with playback: the frames before this one, so that a pause or a deletion waits for one
    // frame's work at most, and the track never runs ahead of the video that plays beside it.
    m_nPlayedAudioTime = m_nAudioPts;
    return EncodeTrack(m_nAudioPts, INT64_MAX);
}

bool CConvertMp4::WriteVideo(const std::uint8_t* data, int size, bool isKey) {
    if (m_nVideoPts >= 0) {
        m_nPlayedVideoEnd = std::max(m_nPlayedVideoEnd, m_nVideoPts + VideoDurationMs());
    }
    return WriteVideoFrame(data, size, isKey);
}

void CConvertMp4::FinishOutput() noexcept {
    if (OutputPending() && !m_bTrackDone && !m_bError) {
        bool encoded = false;
        try {
            if (m_bSourceEnded) {
                encoded = FinishTrack(INT64_MAX, INT64_MAX);
            } else if (m_nPlayedVideoEnd >= 0) {
                // Deleted before the end: the track ends where the video that was written ends.
                encoded = FinishTrack(INT64_MAX, m_nPlayedVideoEnd * kSamplesPerMs);
            } else {
                // No video played: the audio frames that playback delivered, that one included.
                encoded = FinishTrack(m_nPlayedAudioTime + 1, INT64_MAX);
            }
        } catch (...) {
            encoded = false;  // memory exhausted; the trailer still completes what was written
        }
        if (!encoded) {
            m_bError = true;
        }
        m_fileTemp.Close();
    }
    CBaseConvert::FinishOutput();
}

// Each frame's samples where its own time puts them: position 0 is the file's time 0, and silence fills the
// time before the first frame and where the recorder's audio has a gap. Between two gaps the frames' samples
// follow one another, resampled as one signal at the sound clock's rate, so that the stamps' jitter never
// adds up and the track keeps the stamps' time whatever the sound's crystal makes of it.
bool CConvertMp4::EncodeTrack(std::int64_t beforeTime, std::int64_t sampleLimit) {
    if (!m_pAudioCodecCtx || m_pAudioStream == nullptr) {
        return true;
    }
    while (m_nTrackFrame < m_probedAudio.size() && !m_bFileEnded) {
        const ProbedAudioFrame& probed = m_probedAudio[m_nTrackFrame];
        if (m_nFrameLeft == 0) {
            const std::int64_t time = FileTimeOfProbeTime(probed.probeTime);
            const std::int64_t start = time * kSamplesPerMs;
            if (time >= beforeTime || std::max(start, m_nTrackPosition) >= sampleLimit) {
                return true;
            }
            // The first frame after silence from the track's start; a later one past the recorder's jitter
            // after where the samples before it end.
            if (!m_pResampler || static_cast<double>(start) - StretchEnd() >
                                     static_cast<double>(kAudioJitterMs * kSamplesPerMs)) {
                if (!StartStretch(start, sampleLimit)) {
                    return false;
                }
                if (m_nTrackPosition >= sampleLimit) {
                    return true;
                }
            }
            m_nFrameLeft = probed.samples;
        }
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(m_nFrameLeft, kReadChunk));
        const std::size_t read = m_fileTemp.Read(m_readBuf.data(), wanted);
        if (read < wanted) {
            m_bFileEnded = true;
        }
        m_nFrameLeft -= static_cast<std::int64_t>(wanted);
        m_nStretchSamples += static_cast<std::int64_t>(read);
        if (!Resample(m_readBuf.data(), static_cast<int>(read), sampleLimit)) {
            return false;
        }
        if (m_nFrameLeft == 0) {
            ++m_nTrackFrame;
        }
        if (m_nTrackPosition >= sampleLimit) {
            return true;
        }
    }
    return true;
}

double CConvertMp4::StretchEnd() const {
    return static_cast<double>(m_nStretchStart) +
           static_cast<double>(m_nStretchSamples) * kTrackRate / m_soundClock.SamplesPerSecond();
}

// The sound on either side of a gap is no one signal: a filter across it would spread the first samples after
// the gap into the last ones before it, as far from their time as the gap is long.
bool CConvertMp4::StartStretch(std::int64_t start, std::int64_t sampleLimit) {
    if (m_pResampler && !Resample(nullptr, 0, sampleLimit)) {
        return false;
    }
    if (m_nTrackPosition >= sampleLimit) {
        return true;
    }
    if (start > m_nTrackPosition) {
        const std::int64_t gap = start - m_nTrackPosition;
        if (gap <= kMaxSilenceMs * kSamplesPerMs) {
            if (!FeedSilence(gap)) {
                return false;
            }
        } else if (!SkipGap(start)) {
            return false;
        }
        m_nTrackPosition = start;
    }
    m_pResampler = MakeResampler(m_soundClock.SamplesPerSecond());
    m_nStretchStart = m_nTrackPosition;
    m_nStretchSamples = 0;
    return m_pResampler != nullptr;
}

bool CConvertMp4::Resample(const std::int16_t* input, int count, std::int64_t sampleLimit) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(input);
    // The tail may take more than one call to come out.
    for (;;) {
        const int room = swr_get_out_samples(m_pResampler.get(), count);
        if (room < 0) {
            return false;
        }
        m_resampleBuf.resize(static_cast<std::size_t>(room) + 1);
        auto* out = reinterpret_cast<std::uint8_t*>(m_resampleBuf.data());
        const int made =
            swr_convert(m_pResampler.get(), &out, room + 1, input != nullptr ? &in : nullptr, count);
        if (made < 0) {
            return false;
        }
        // Past the limit (the end of the video, for a conversion deleted before its end) nothing goes.
        const std::int64_t take = std::clamp<std::int64_t>(sampleLimit - m_nTrackPosition, 0, made);
        if (!FeedSamples(m_resampleBuf.data(), static_cast<std::size_t>(take))) {
            return false;
        }
        m_nTrackPosition += take;
        if (input != nullptr || made == 0) {
            return true;
        }
    }
}

bool CConvertMp4::FinishTrack(std::int64_t beforeTime, std::int64_t sampleLimit) {
    m_bTrackDone = true;
    if (!m_pAudioCodecCtx || m_pAudioStream == nullptr) {
        return true;
    }
    if (!EncodeTrack(beforeTime, sampleLimit)) {
        return false;
    }
    // The resampler's tail: the last samples of the frames encoded.
    if (m_pResampler && !Resample(nullptr, 0, sampleLimit)) {
        return false;
    }
    if (m_fileTemp.Failed()) {
        return false;
    }
    // The last, short frame, then what the encoder still holds.
    return EndAudioEncoder();
}

bool CConvertMp4::FeedSilence(std::int64_t count) {
    std::fill(m_readBuf.begin(), m_readBuf.end(), std::int16_t{0});
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, kReadChunk));
        if (!FeedSamples(m_readBuf.data(), n)) {
            return false;
        }
        count -= static_cast<std::int64_t>(n);
    }
    return true;
}

bool CConvertMp4::FeedSamples(const std::int16_t* samples, std::size_t count) {
    const int frameSize = m_pAudioCodecCtx->frame_size;
    for (std::size_t done = 0; done < count;) {
        // The encoder may still hold a reference to the frame's samples; never write into those. A copy
        // is made at the whole frame's size, whatever the short frame before an encoder's end left.
        if (m_nGathered == 0) {
            m_pAudioFrame->nb_samples = frameSize;
            if (av_frame_make_writable(m_pAudioFrame.get()) < 0) {
                return false;
            }
        }
        const std::size_t take = std::min<std::size_t>(count - done, frameSize - m_nGathered);
        std::memcpy(m_pAudioFrame->data[0] + m_nGathered * sizeof(std::int16_t), samples + done,
                    take * sizeof(std::int16_t));
        m_nGathered += static_cast<int>(take);
        m_bEncoderFed = true;
        done += take;
        if (m_nGathered == frameSize && !EncodeGatheredSamples()) {
            return false;
        }
    }
    return true;
}

bool CConvertMp4::EncodeGatheredSamples() {
    AVFrame* frame = m_pAudioFrame.get();
    frame->nb_samples = m_nGathered;
    frame->pts = m_nNextSample;
    m_nNextSample += m_nGathered;
    m_nGathered = 0;
    return avcodec_send_frame(m_pAudioCodecCtx.get(), frame) >= 0 && ReceiveAudioPackets();
}

// The encoder stamps its packets from the frames' positions, less its priming delay: the first packet's
// time is below 0 and the muxer's edit list skips the priming, so the first sample plays at its position.
bool CConvertMp4::ReceiveAudioPackets() {
    AVPacket* packet = m_audioPacket.get();
    for (;;) {
        const int result = avcodec_receive_packet(m_pAudioCodecCtx.get(), packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return false;
        }
        m_nLastAudioDts = packet->dts;
        if (!WritePacket(packet, m_pAudioStream, kTrackTimeBase)) {
            av_packet_unref(packet);
            return false;
        }
    }
}
