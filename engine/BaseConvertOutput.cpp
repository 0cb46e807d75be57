// The libavformat output that the Matroska and MP4 writers share: the file, its header and trailer, the H.264
// stream (copied or encoded with libx264) and the stamping of packets.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "BaseConvert.h"
#include "PathUtf8.h"
#include "StreamHeader.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// Every packet is stamped in milliseconds of the recorder's clock; the muxer's own time base comes after.
constexpr AVRational kMillisecond{1, 1000};
constexpr int kGroupOfPictures = 12;
constexpr const char* kVideoEncoder = "libx264";

}  // namespace

bool CBaseConvert::OpenOutput(const wchar_t* /*dstPath*/) {
    // A resumed conversion goes on writing into the file that the first Start opened.
    if (m_pFormatCtx) {
        return true;
    }
    const std::string path = PathToUtf8(m_strDstPath);
    if (path.empty()) {
        return false;
    }
    // The writer's own container whatever the name's extension says: an "x.mp4" asked of the Matroska
    // writer is a Matroska file, and a name without extension is no reason to fail.
    const char* muxer = MuxerName();
    if (muxer == nullptr) {
        return false;
    }
    AVFormatContext* ctx = nullptr;
    avformat_alloc_output_context2(&ctx, nullptr, muxer, path.c_str());
    m_pFormatCtx.reset(ctx);
    if (!m_pFormatCtx || !AddVideoStream() || !AddAudioStream()) {
        return false;
    }
    // Opened here, not by libavformat, so that the file noted for removal is the one opened.
    if (!m_outputFile.Open(path)) {
        return false;
    }
    m_pFormatCtx->pb = m_outputFile.Context();
    m_outputIdentity.Remember(m_strDstPath, m_outputFile.Opened());
    if (avformat_write_header(m_pFormatCtx.get(), nullptr) < 0) {
        // No reader takes a file without its header: none is left.
        CloseOutputFile();
        m_outputIdentity.Remove();
        return false;
    }
    m_bHeaderWritten = true;
    return true;
}

bool CBaseConvert::AddVideoStream() {
    if (!m_pKeyFrame) {
        return true;  // no key frame, nothing to decode: the file holds the audio alone
    }
    m_pVideoStream = avformat_new_stream(m_pFormatCtx.get(), nullptr);
    if (m_pVideoStream == nullptr) {
        return false;
    }
    m_pVideoStream->time_base = kMillisecond;

    if (!m_bTranscodeVideo) {
        // The copy needs no encoder: its codec header is the parameter sets that open the first key frame.
        AVCodecParameters* par = m_pVideoStream->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = m_nWidth;
        par->height = m_nHeight;
        const int headerSize =
            FindStreamHeaderEnd(m_pKeyFrame->data, m_pKeyFrame->dataSize, AV_CODEC_ID_H264);
        if (headerSize > 0) {
            par->extradata =
                static_cast<std::uint8_t*>(av_mallocz(headerSize + AV_INPUT_BUFFER_PADDING_SIZE));
            if (par->extradata == nullptr) {
                return false;
            }
            std::memcpy(par->extradata, m_pKeyFrame->data, headerSize);
            par->extradata_size = headerSize;
        }
        m_videoPacket.reset(av_packet_alloc());
        return m_videoPacket != nullptr;
    }

    // libx264 takes 4:2:0 pictures of even sizes only, and what it allocated before refusing one stays
    // allocated: a damaged recording's odd size fails here instead.
    if (m_nWidth % 2 != 0 || m_nHeight % 2 != 0) {
        return false;
    }
    // By name: another build of libavcodec may list a hardware H.264 encoder first. Without libx264 the
    // conversion fails here, before any file is made.
    m_pVideoCodec = avcodec_find_encoder_by_name(kVideoEncoder);
    if (m_pVideoCodec == nullptr) {
        return false;
    }
    m_pVideoCodecCtx = OpenVideoEncoder();
    if (!m_pVideoCodecCtx ||
        avcodec_parameters_from_context(m_pVideoStream->codecpar, m_pVideoCodecCtx.get()) < 0) {
        return false;
    }

    m_pPicture.reset(av_frame_alloc());
    if (!m_pPicture) {
        return false;
    }
    m_pPicture->format = AV_PIX_FMT_YUV420P;
    m_pPicture->width = m_nWidth;
    m_pPicture->height = m_nHeight;
    return av_frame_get_buffer(m_pPicture.get(), 32) >= 0;
}

AvCodecContextPtr CBaseConvert::OpenVideoEncoder() const {
    AvCodecContextPtr encoder(avcodec_alloc_context3(m_pVideoCodec));
    if (!encoder) {
        return nullptr;
    }
    AVCodecContext* ctx = encoder.get();
    // Each picture carries its own frame's time in ms, so irregular recorder clocks and B-frame order come
    // through; the frame rate tells the rate control how many pictures a second brings.
    ctx->time_base = kMillisecond;
    ctx->framerate = av_d2q(m_fFrameRate, 100000);
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->width = m_nWidth;
    ctx->height = m_nHeight;
    ctx->gop_size = kGroupOfPictures;
    if ((m_pFormatCtx->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(ctx, m_pVideoCodec, nullptr) < 0) {
        return nullptr;
    }
    return encoder;
}

int CBaseConvert::EncodeVideo(std::uint8_t* /*buf*/, int /*bufSize*/, bool* isKey,
                              const DecodedFrame* frame) {
    // Without a video stream (no key frame in the source) there is nothing to encode into.
    if (!m_pVideoCodecCtx || frame == nullptr || frame->picture == nullptr || isKey == nullptr ||
        !TakeVideoFrame(*isKey)) {
        return 0;
    }
    AVFrame* picture = m_pPicture.get();
    // The encoder may still hold a reference to the last picture; writing into it would change that one.
    if (av_frame_make_writable(picture) < 0) {
        return -1;
    }
    // YV12 rows back to back: Y, then V (Cr, plane 2), then U (Cb, plane 1).
    const int width = m_pVideoCodecCtx->width;
    const int height = m_pVideoCodecCtx->height;
    const std::uint8_t* src = frame->picture;
    const auto copyPlane = [&src](std::uint8_t* dst, int lineSize, int rowBytes, int rows) {
        for (int y = 0; y < rows; ++y) {
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * lineSize, src, rowBytes);
            src += rowBytes;
        }
    };
    copyPlane(picture->data[0], picture->linesize[0], width, height);
    copyPlane(picture->data[2], picture->linesize[2], width / 2, height / 2);
    copyPlane(picture->data[1], picture->linesize[1], width / 2, height / 2);

    if (m_nLastEncodedPts && m_pictureClock.IsJump(m_nVideoPts - *m_nLastEncodedPts) &&
        !RestartVideoEncoder()) {
        return -1;
    }
    m_nLastEncodedPts = m_nVideoPts;
    // The encoder orders its output by these times, which the timeline keeps strictly rising.
    picture->pts = m_nVideoPts;
    if (avcodec_send_frame(m_pVideoCodecCtx.get(), picture) < 0 || !ReceiveEncodedPackets()) {
        return -1;
    }
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < m_nEncodedPackets; ++i) {
        bytes += m_encodedPackets[i]->size;
    }
    return static_cast<int>(std::min<std::int64_t>(bytes, INT_MAX));
}

// The encoder stamps each packet's decoding time with the time of a picture a few before it: across a clock
// set forward by days, the first pictures after the jump would be decoded days before they are shown, which
// MP4 stores as such and players do not get past. The pictures before the jump leave the encoder first, and
// a fresh one starts after it with a key picture. libx264 takes no picture once drained, hence a fresh
// encoder, with the same settings.
bool CBaseConvert::RestartVideoEncoder() {
    if (avcodec_send_frame(m_pVideoCodecCtx.get(), nullptr) < 0 || !ReceiveEncodedPackets()) {
        return false;
    }
    AvCodecContextPtr fresh = OpenVideoEncoder();
    // The file's header holds the first encoder's parameter sets, which the fresh one's pictures must share.
    const AVCodecParameters* par = m_pVideoStream->codecpar;
    if (!fresh || fresh->extradata_size != par->extradata_size ||
        (par->extradata_size > 0 &&
         std::memcmp(fresh->extradata, par->extradata, par->extradata_size) != 0)) {
        return false;
    }
    m_pVideoCodecCtx = std::move(fresh);
    return true;
}

// Takes every packet the encoder has ready into the queue; the encoder gives 0, 1 or several per picture.
bool CBaseConvert::ReceiveEncodedPackets() {
    for (;;) {
        if (m_nEncodedPackets == m_encodedPackets.size()) {
            m_encodedPackets.emplace_back(av_packet_alloc());
            if (!m_encodedPackets.back()) {
                m_encodedPackets.pop_back();
                return false;
            }
        }
        const int result =
            avcodec_receive_packet(m_pVideoCodecCtx.get(), m_encodedPackets[m_nEncodedPackets].get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return true;
        }
        if (result < 0) {
            return false;
        }
        ++m_nEncodedPackets;
    }
}

bool CBaseConvert::WriteEncodedVideo() {
    bool written = true;
    for (std::size_t i = 0; i < m_nEncodedPackets; ++i) {
        AVPacket* packet = m_encodedPackets[i].get();
        if (written && m_pVideoStream != nullptr) {
            // libx264 gives no duration for the pictures it held back; the file's length counts the last one.
            if (packet->duration <= 0) {
                packet->duration = VideoDurationMs();
            }
            written = WritePacket(packet, m_pVideoStream);
        }
        av_packet_unref(packet);
    }
    m_nEncodedPackets = 0;
    return written;
}

bool CBaseConvert::WriteVideoFrame(const std::uint8_t* data, int size, bool isKey) {
    if (m_bTranscodeVideo) {
        return WriteEncodedVideo();
    }
    // No video stream when the source has no key frame; nothing before the first key frame either.
    if (m_pVideoStream == nullptr || size <= 0 || !TakeVideoFrame(isKey)) {
        return true;
    }
    // The packet points at the library's bytes; the muxer takes its own copy of a packet without a buffer.
    AVPacket* packet = m_videoPacket.get();
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = size;
    packet->pts = packet->dts = m_nVideoPts;
    packet->duration = VideoDurationMs();
    packet->flags = isKey ? AV_PKT_FLAG_KEY : 0;
    const bool written = WritePacket(packet, m_pVideoStream);
    av_packet_unref(packet);
    return written;
}

bool CBaseConvert::WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase) {
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    if (av_interleaved_write_frame(m_pFormatCtx.get(), packet) != 0) {
        return false;
    }
    ++m_nPacketsWritten;
    return true;
}

bool CBaseConvert::TakeVideoFrame(bool isKey) {
    if (!m_bKeyFrameSeen) {
        m_bKeyFrameSeen = isKey;
    }
    return m_bKeyFrameSeen;
}

// The header's rate is only what the recorder declared (0.01 has been seen): the frames' own clock tells
// better how long the last picture lasts. Every packet carries that length, since the last one is not known
// as such when it is written; the muxers take the file's length from the latest packet's end.
std::int64_t CBaseConvert::VideoDurationMs() const {
    if (m_nLastVideoIntervalMs > 0) {
        return m_nLastVideoIntervalMs;
    }
    const double ms = 1000.0 / m_fFrameRate;
    return ms >= 1.0 && ms <= INT_MAX ? std::llround(ms) : 1;
}

void CBaseConvert::FinishOutput() noexcept {
    if (!m_pFormatCtx || !m_bHeaderWritten || m_bTrailerWritten) {
        return;
    }
    m_bTrailerWritten = true;
    if (m_pVideoCodecCtx && !m_bError) {
        try {
            if (!DrainVideoEncoder()) {
                m_bError = true;
            }
        } catch (...) {
            m_bError = true;  // memory exhausted; the trailer still completes what was written
        }
    }
    if (av_write_trailer(m_pFormatCtx.get()) < 0) {
        m_bError = true;
    }
    // Closing writes out what is still buffered: a full disk shows here at the latest.
    if (CloseOutputFile() < 0) {
        m_bError = true;
    }
    // The output folder removed or the file renamed meanwhile: the writes went into a file no one can open.
    if (!m_outputIdentity.StillNamed()) {
        m_bError = true;
    }
    // Nothing converted (a converter deleted before its first frame): FFmpeg's Matroska muxer leaves a file
    // without a packet that no reader takes, and an empty file is no result in any container.
    if (m_nPacketsWritten == 0) {
        m_bError = true;
        m_outputIdentity.Remove();
    }
}

// libx264 holds back dozens of pictures; they belong in the file before its trailer.
bool CBaseConvert::DrainVideoEncoder() {
    if (avcodec_send_frame(m_pVideoCodecCtx.get(), nullptr) < 0 || !ReceiveEncodedPackets()) {
        return false;
    }
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < m_nEncodedPackets; ++i) {
        bytes += m_encodedPackets[i]->size;
    }
    return WriteVideo(nullptr, static_cast<int>(std::min<std::int64_t>(bytes, INT_MAX)), false);
}

void CBaseConvert::CloseOutput() {
    CloseOutputFile();
    m_pVideoStream = nullptr;
    m_pFormatCtx.reset();
}

int CBaseConvert::CloseOutputFile() {
    if (m_pFormatCtx) {
        m_pFormatCtx->pb = nullptr;
    }
    return m_outputFile.Close();
}
