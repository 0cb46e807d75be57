// The bytes of the AVI file's lists and records, little-endian, built from what the writer knows. The
// header is built twice with the same size: empty before the first chunk, complete when the file is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AviFile.h"

namespace kxavi {

inline constexpr std::uint32_t Fourcc(const char (&s)[5]) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

// Room kept in every stream list for the OpenDML super index, as 'JUNK' until the file needs it.
inline constexpr std::uint32_t kSuperIndexEntries = 256;

// One entry of a stream's super index: where one RIFF's standard index of the stream lies.
struct SuperIndexEntry {
    std::uint64_t offset = 0;    // of the 'ix##' chunk's header
    std::uint32_t size = 0;      // of the chunk, header included
    std::uint32_t duration = 0;  // the stream's samples that it indexes
};

struct StreamRecord {
    AVISTREAMINFOW info{};
    std::vector<std::uint8_t> format;
    std::string name;  // UTF-8; no 'strn' when empty
    std::uint32_t chunkId = 0;
    std::uint64_t length = 0;  // samples written
    std::uint32_t largestChunk = 0;
    std::vector<SuperIndexEntry> superIndex;
};

struct HeaderValues {
    std::vector<const StreamRecord*> streams;
    std::uint32_t firstRiffSize = 0;  // the RIFF's size field: bytes after it
    std::uint32_t firstMoviSize = 0;  // the 'movi' list's size field
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t maxBytesPerSec = 0;
    std::uint32_t firstRiffFrames = 0;  // the main header counts the first RIFF only
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool openDml = false;           // more than one RIFF: super indexes and 'dmlh' are written
    std::uint32_t totalFrames = 0;  // for 'dmlh'
};

// From the file's start to the 'movi' FOURCC of the first RIFF. Its size depends only on the streams and
// their formats. moviListOffset receives the offset of the 'movi' LIST header.
std::vector<std::uint8_t> BuildHeader(const HeaderValues& values, std::uint64_t* moviListOffset);

// 'RIFF' size 'AVIX' 'LIST' size 'movi': the start of every RIFF after the first, sizes 0.
std::vector<std::uint8_t> BuildExtensionStart();
inline constexpr std::uint32_t kExtensionMoviListOffset = 12;  // from the RIFF's start

struct ChunkEntry {
    std::uint32_t chunkId = 0;
    bool key = false;
    std::uint64_t offset = 0;  // of the chunk's header in the file
    std::uint32_t size = 0;    // of its data
};

// The classic index of the first RIFF; offsets from the 'movi' FOURCC at moviFourccOffset.
std::vector<std::uint8_t> BuildIdx1(const std::vector<ChunkEntry>& chunks, std::uint64_t moviFourccOffset);

// A standard index of one stream's chunks in one RIFF, based at that RIFF's 'movi' FOURCC; entries point at
// the chunks' data, and bit 31 of a size marks a chunk that is not a key frame.
std::vector<std::uint8_t> BuildStandardIndex(int streamIndex, std::uint32_t chunkId,
                                             const std::vector<ChunkEntry>& chunks,
                                             std::uint64_t moviFourccOffset);

}  // namespace kxavi
