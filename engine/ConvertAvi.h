// The AVI writer: the source's H.264 copied, or its decoded pictures encoded to MPEG-4 Visual with
// xvidcore; G.711 A-law audio, 8000 Hz, mono. Written through the AVIFile calls; no timestamps reach the
// file: each stream runs at its rate (the video at the recorder's picture clock) from where its first chunk
// places it, a hole in one stream while the other goes on is written as empty pictures or silence beside the
// other stream's chunks of its time, and the spans where the source has neither are left out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AviHandles.h"
#include "AviPlacement.h"
#include "BaseConvert.h"

class CConvertAvi : public CBaseConvert {
  public:
    CConvertAvi(const wchar_t* srcPath, const wchar_t* dstPath);
    ~CConvertAvi() override;

    // Releases the player, completes the file as far as it was written (a converter deleted before the end
    // of the source), then the base's Close.
    void Close() override;

  protected:
    bool OpenOutput(const wchar_t* dstPath) override;
    bool WriteAudio(const std::uint8_t* data, int size) override;
    // While re-encoding, the bytes are the last picture in m_pBitstream, whatever data points at.
    bool WriteVideo(const std::uint8_t* data, int size, bool isKey) override;
    // Checks its arguments as for any buffer, but encodes into m_pBitstream and returns the size there.
    int EncodeVideo(std::uint8_t* buf, int bufSize, bool* isKey, const DecodedFrame* frame) override;
    // At the end of the source (library thread) or in Close, once: asks xvidcore for any pictures it still
    // holds back until it reports the end, so that every source picture has its chunk; then releases
    // the streams and the file, which completes it. A completion that could not be written, or a file
    // without a chunk (then removed), fails the conversion.
    void FinishOutput() noexcept override;

  private:
    bool CreateXvidEncoder();
    bool CreateVideoStream();
    bool CreateAudioStream();
    // Before the stream's first chunk of the source's: what places it at its time (AviPlacement).
    bool WriteLeadPictures();
    bool WriteLeadSilence();
    // Before each picture and sound: what fills a hole in its stream, so that it plays at its time.
    bool PlacePicture(std::int64_t time, std::size_t count, std::optional<std::int64_t> following);
    // Writes the picture held back, placed knowing the time of the one after it, if any.
    bool WriteHeldPicture(std::optional<std::int64_t> following);
    bool PlaceSound();
    // Before a chunk of the other stream at `time`: the empty pictures or the silence up to `time`, when this
    // stream is in a hole there (before its first chunk, or after a frame that the probe found a hole after),
    // so that a hole's filler lies in the file beside the other stream's chunks of its time rather than
    // after all of them. What is left of the hole is filled when the stream comes back.
    bool FillPicturesTo(std::int64_t time);
    bool FillSoundTo(std::int64_t time);
    bool WriteEmptyPictures(std::int64_t count);
    bool WriteSilence(std::int64_t samples);
    bool DrainXvidEncoder();

    // Made by OpenOutput (caller's thread), written by the library thread while playing, released by
    // FinishOutput at the end of the source (library thread) or in Close after the player.
    AviFilePtr m_pAviFile;
    bool m_bOutputOpened = false;  // caller's thread: the file was made, so a resume carries on in it
    AviStreamPtr m_pAviVideoStream;
    AviStreamPtr m_pAviAudioStream;
    // The chunks written so far, each the position of the stream's next write. Library thread while
    // playing; the caller's thread resets them after the player is released.
    int m_nVideoFrames = 0;
    int m_nAudioChunks = 0;
    XvidEncoderPtr m_hXvidEncoder;  // null while the video is copied
    // Empty video chunks and A-law samples of silence still to go before the first picture and the first
    // sound. Set by OpenOutput; library thread while playing.
    std::int64_t m_nLeadPictures = 0;
    std::int64_t m_nLeadSilence = 0;
    // Where each picture and sound goes, and the rate the video states. Set by OpenOutput; read by the
    // library thread while playing.
    AviPlacement m_placement;
    VideoRate m_statedRate;
    // The latest picture, held back until the next one's time shows where it goes (AviPlacement); library
    // thread while playing, written by FinishOutput.
    struct HeldPicture {
        std::vector<std::uint8_t> bytes;
        bool isKey = false;
        std::int64_t time = 0;
        std::size_t count = 0;  // among the pictures from the first key frame on
    };
    HeldPicture m_heldPicture;
    bool m_bPictureHeld = false;
    std::int64_t m_nAudioSamples = 0;  // A-law samples written, silence included; as m_nAudioChunks
    // The time of the latest picture and of the latest sound written, none before the first; as
    // m_nAudioChunks.
    std::optional<std::int64_t> m_nLastPictureMs;
    std::optional<std::int64_t> m_nLastSoundMs;
    // What xvidcore encodes a picture into. It writes past the end of a buffer smaller than the largest
    // picture it can make (binary noise takes over twice the YV12 picture's size), so this one is sized for
    // that, and the re-encoding WriteVideo writes from here. Made with the encoder; library thread while
    // playing.
    std::unique_ptr<std::uint8_t[]> m_pBitstream;
    int m_nBitstreamSize = 0;
    bool m_bAviFileInit = false;  // AVIFileInit ran, so the destructor's AVIFileExit balances it
};
