#include "ConvertMkv.h"

namespace {

constexpr int kAudioSampleRate = 8000;
// What the recorder software declared for its A-law track, not the 64000 that 8-bit samples make.
constexpr std::int64_t kAudioBitRate = 48000;

}  // namespace

CConvertMkv::CConvertMkv(const wchar_t* srcPath, const wchar_t* dstPath) : CBaseConvert(srcPath, dstPath) {}

CConvertMkv::~CConvertMkv() { CConvertMkv::Close(); }

void CConvertMkv::Close() {
    CBaseConvert::Close();
    m_audioPacket.reset();
    m_pAudioStream = nullptr;
    CloseOutput();
}

// The A-law bytes are written as they are, so the stream needs codec parameters only, no codec. A source
// without audio gets no track: an empty one is a stream that readers warn about.
bool CConvertMkv::AddAudioStream() {
    if (!m_nFirstAudioMs) {
        return true;
    }
    m_pAudioStream = avformat_new_stream(m_pFormatCtx.get(), nullptr);
    m_audioPacket.reset(av_packet_alloc());
    if (m_pAudioStream == nullptr || !m_audioPacket) {
        return false;
    }
    AVCodecParameters* par = m_pAudioStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_ALAW;
    par->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&par->ch_layout, 1);
    par->bit_rate = kAudioBitRate;
    m_pAudioStream->time_base = {1, kAudioSampleRate};
    return true;
}

bool CConvertMkv::WriteVideo(const std::uint8_t* data, int size, bool isKey) {
    return WriteVideoFrame(data, size, isKey);
}

bool CConvertMkv::WriteAudio(const std::uint8_t* data, int size) {
    if (m_pAudioStream == nullptr || size <= 0) {
        return true;
    }
    AVPacket* packet = m_audioPacket.get();
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = size;
    packet->pts = packet->dts = m_nAudioPts;
    // One byte a sample: the frame lasts size / 8 ms.
    packet->duration = std::int64_t{size} * 1000 / kAudioSampleRate;
    packet->flags = 0;
    const bool written = WritePacket(packet, m_pAudioStream);
    av_packet_unref(packet);
    return written;
}
