/*
 * Builds DecodedFrame records: audio through the G.711/PCM expansion, video through the member
 * decoder. Each copies the frame header so that frameInfo points at storage the object owns.
 */
#include "FrameDecoder.h"

#include "AudioDecoder.h"
#include "MivraFrames.h"

namespace mivra {
namespace {

std::span<const uint8_t> Payload(const FrameInfo& info) {
    return {info.data, static_cast<size_t>(info.dataSize)};
}

void SetPcm(DecodedFrame& frame, std::vector<int16_t>& pcm) {
    frame.channels = 1;
    frame.bitsPerSample = 16;
    frame.pcm = pcm.empty() ? nullptr : pcm.data();
    frame.pcmBytes = static_cast<int32_t>(pcm.size() * sizeof(int16_t));
}

}  // namespace

const DecodedFrame* FrameDecoder::Decode(const FrameInfo& info) {
    // Each call overwrites the members, so the returned frame is valid only until the next Decode,
    // and data still points at the caller's bytes.
    m_info = info;
    m_frame = DecodedFrame{};
    m_frame.frameInfo = &m_info;
    if (info.type == FRAME_TYPE_AUDIO) {
        DecodeAudio(info.codec, Payload(info), m_pcm);
        SetPcm(m_frame, m_pcm);
    } else if (IsVideoFrameType(info.type)) {
        const Picture picture = m_video.Decode(info);
        m_frame.picture = picture.data;
        m_frame.lumaStride = picture.width;
    }
    return &m_frame;
}

// Copies the payload so the frame outlives the caller's buffer. Only audio is decoded here; a
// video frame gets no picture.
ProbeFrame::ProbeFrame(const FrameInfo& info) : m_data(info.data, info.data + info.dataSize), m_info(info) {
    m_info.data = m_data.empty() ? nullptr : m_data.data();
    m_frame.frameInfo = &m_info;
    if (info.type == FRAME_TYPE_AUDIO) {
        DecodeAudio(info.codec, Payload(info), m_pcm);
        SetPcm(m_frame, m_pcm);
    }
}

}  // namespace mivra
