// One AVI file being written: its streams, the RIFFs that its chunks fill, and the indexes that find them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AviFile.h"
#include "OutputFile.h"
#include "RiffRecords.h"

namespace kxavi {

// The largest RIFF that a file starts with, and the default for every RIFF: past it the file goes on in
// an 'AVIX' RIFF. Readers take RIFF sizes as signed 32-bit, so no RIFF may come near 2 GiB.
inline constexpr std::uint32_t kMaxRiffLimit = 0x40000000u;

// Not thread-safe: the caller serialises the calls of one file.
class AviWriter {
  public:
    HRESULT Open(const std::string& path, std::uint32_t riffLimit);
    HRESULT AddStream(const AVISTREAMINFOW& info, int* index);
    HRESULT SetFormat(int stream, LONG position, const void* format, LONG size);
    HRESULT Write(int stream, const void* data, LONG size, DWORD flags, LONG* samples);
    // Ends the last RIFF, writes its indexes and the final header, and closes the file; false when some
    // of it could not be written.
    bool Complete();
    // fstat of the file being written.
    bool Stat(struct stat* st) const { return m_file.Stat(st); }

  private:
    struct Stream {
        StreamRecord record;
        std::uint64_t lengthAtRiffStart = 0;
    };

    HRESULT WriteHeaderOnce();
    HRESULT StartNextRiff();
    bool FinishRiff(bool last);
    HeaderValues CurrentHeader() const;
    const Stream* FirstVideoStream() const;

    OutputFile m_file;
    std::uint32_t m_riffLimit = kMaxRiffLimit;
    std::vector<Stream> m_streams;
    bool m_bStarted = false;  // the header and the first chunk are written: streams and formats are fixed
    int m_nRiffs = 0;
    std::uint64_t m_riffStart = 0;         // of the current RIFF's header
    std::uint64_t m_moviListStart = 0;     // of the current 'movi' LIST's header
    std::vector<ChunkEntry> m_riffChunks;  // the current RIFF's chunks, in file order
    std::uint64_t m_dataBytes = 0;
    // Of the first RIFF, once it is closed.
    std::uint32_t m_firstRiffSize = 0;
    std::uint32_t m_firstMoviSize = 0;
    std::uint32_t m_firstRiffFrames = 0;
};

}  // namespace kxavi
