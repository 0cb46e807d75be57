// Decodes video records with libavcodec into YV12 pictures of the record's size.
#pragma once

#include <cstdint>
#include <vector>

#include "FfmpegPtr.h"
#include "MivraFrames.h"

namespace mivra {

struct Picture {
    uint8_t* data = nullptr;  // YV12: Y, then V, then U, rows back to back; null for a 0 size
    int width = 0;            // also the luma stride; chroma rows are (width + 1) / 2 bytes
    int height = 0;
};

class VideoDecoder {
  public:
    VideoDecoder();

    // The picture for one video record: the record's width, its height (doubled for half-height sizes).
    // Every record gets one: when the decoder gives none (a damaged frame, one before the first key
    // frame, a codec that cannot be decoded), the last good picture of that size, else a black one. Valid
    // until the next call.
    Picture Decode(const FrameInfo& info);

    // At the end of the file: lets the decoder finish, so nothing stays inside it.
    void Drain();

    // Back to the start of the file: forgets the decoder's state and the last picture.
    void Reset();

  private:
    // The decoder for the record's codec code, made when the code changes; null when there is none.
    AVCodecContext* DecoderFor(int codec);
    // Copies the decoded picture into m_picture; false for a pixel format other than 4:2:0.
    bool CopyDecoded(const AVFrame& frame, bool doubled);
    void FillBlack();

    AvCodecContextPtr m_context;
    AVCodecID m_codecId = AV_CODEC_ID_NONE;
    AvPacketPtr m_packet;
    AvFramePtr m_frame;
    std::vector<uint8_t> m_picture;
    int m_width = 0;  // the size m_picture is allocated for: set only once the allocation succeeded
    int m_height = 0;
    bool m_good = false;  // m_picture holds a decoded picture of m_width x m_height
};

}  // namespace mivra
