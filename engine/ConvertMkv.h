// The Matroska writer: H.264 video (copied or re-encoded) and G.711 A-law audio, 8000 Hz, mono.
#pragma once

#include "BaseConvert.h"

// Stream order: the video first when the source has a key frame, then the audio, which is added whether or
// not the source has any. Packets are written on the library's thread; the trailer comes at the end of the
// source, or in Close for a converter deleted before it.
class CConvertMkv : public CBaseConvert {
  public:
    CConvertMkv(const wchar_t* srcPath, const wchar_t* dstPath);
    ~CConvertMkv() override;

    // The base Close (player first, then the trailer when missing), then the file and the output context.
    void Close() override;

  protected:
    bool AddAudioStream() override;
    const char* MuxerName() const override { return "matroska"; }
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override;
    bool WriteAudio(const std::uint8_t* data, int size) override;

  private:
    AVStream* m_pAudioStream = nullptr;  // owned by the output context
    AvPacketPtr m_audioPacket;           // carries every audio frame to the muxer; library thread
};
