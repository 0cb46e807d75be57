/*
 * Builds the byte images of the AVI structures as little-endian vectors: the file header up to the
 * 'movi' LIST header, the start of each 'AVIX' RIFF, the idx1 index and the per-stream standard
 * indexes. Bytes writes each chunk's or list's size only after its contents, through Begin and
 * End. Before a file becomes OpenDML, its super indexes and 'odml' list go out as 'JUNK' chunks of
 * the same length, so the header can later be rewritten in place.
 */
#include "RiffRecords.h"

#include <algorithm>

namespace kxavi {

namespace {

constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;
// 24 bytes of index header, then 16 per entry.
constexpr std::uint32_t kSuperIndexSize = 24 + kSuperIndexEntries * 16;
constexpr std::uint32_t kDmlhSize = 248;
constexpr std::uint32_t kOdmlListSize = 4 + 8 + kDmlhSize;  // 'odml', then 'dmlh' with its size

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kAvifTrustChunkType = 0x800;
constexpr std::uint8_t kIndexOfIndexes = 0;
constexpr std::uint8_t kIndexOfChunks = 1;
constexpr std::uint32_t kIdx1KeyFrame = 0x10;
// Set in a standard index entry's size to mark a chunk that is not a key frame.
constexpr std::uint32_t kDeltaFrameBit = 0x80000000u;

class Bytes {
  public:
    explicit Bytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U8(std::uint8_t v) { m_out.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }
    void Append(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + n);
    }
    // A chunk's or list's header with a size to be set by End.
    std::size_t Begin(std::uint32_t fourcc) {
        U32(fourcc);
        U32(0);
        return m_out.size();
    }
    // The size counts from after the header to the current end; an odd size gets a pad byte that
    // it leaves out. Example: a strn holding "ab" and its zero is 3 bytes, so one pad byte
    // follows, counted by any enclosing list.
    void End(std::size_t start) {
        const std::size_t size = m_out.size() - start;
        if (size % 2 != 0) {
            U8(0);
        }
        for (int i = 0; i < 4; ++i) {
            m_out[start - 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
    }

  private:
    std::vector<std::uint8_t>& m_out;
};

void StreamHeader(Bytes& b, const StreamRecord& s) {
    const AVISTREAMINFOW& i = s.info;
    const std::size_t strh = b.Begin(Fourcc("strh"));
    b.U32(i.fccType);
    b.U32(i.fccHandler);
    b.U32(i.dwFlags);
    b.U16(i.wPriority);
    b.U16(i.wLanguage);
    b.U32(i.dwInitialFrames);
    b.U32(i.dwScale);
    b.U32(i.dwRate);
    b.U32(i.dwStart);
    b.U32(static_cast<std::uint32_t>(s.length));
    // The larger of the caller's suggestion and the largest chunk written.
    b.U32(std::max(i.dwSuggestedBufferSize, s.largestChunk));
    b.U32(i.dwQuality);
    b.U32(i.dwSampleSize);
    // The frame rectangle is stored in 16-bit fields, so larger values are truncated.
    b.U16(static_cast<std::uint16_t>(i.rcFrame.left));
    b.U16(static_cast<std::uint16_t>(i.rcFrame.top));
    b.U16(static_cast<std::uint16_t>(i.rcFrame.right));
    b.U16(static_cast<std::uint16_t>(i.rcFrame.bottom));
    b.End(strh);
}

void SuperIndex(Bytes& b, const StreamRecord& s, bool openDml) {
    if (!openDml) {
        const std::size_t junk = b.Begin(Fourcc("JUNK"));
        // Reserves exactly the space of the indx chunk below.
        b.Zeros(kSuperIndexSize);
        b.End(junk);
        return;
    }
    const std::size_t indx = b.Begin(Fourcc("indx"));
    b.U16(4);  // longs per entry
    b.U8(0);
    b.U8(kIndexOfIndexes);
    // At most kSuperIndexEntries entries, since StartNextRiff caps the RIFFs at that count.
    b.U32(static_cast<std::uint32_t>(s.superIndex.size()));
    b.U32(s.chunkId);
    b.Zeros(12);
    for (const SuperIndexEntry& e : s.superIndex) {
        // Each entry gives a standard index chunk's offset, its size and the samples it covers.
        b.U64(e.offset);
        b.U32(e.size);
        b.U32(e.duration);
    }
    // Unused entries are zero, so the chunk always has the same size.
    b.Zeros((kSuperIndexEntries - s.superIndex.size()) * 16);
    b.End(indx);
}

}  // namespace

std::vector<std::uint8_t> BuildHeader(const HeaderValues& v, std::uint64_t* moviListOffset) {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    b.U32(Fourcc("RIFF"));
    b.U32(v.firstRiffSize);
    b.U32(Fourcc("AVI "));

    const std::size_t hdrl = b.Begin(Fourcc("LIST"));
    b.U32(Fourcc("hdrl"));
    const std::size_t avih = b.Begin(Fourcc("avih"));
    b.U32(v.microSecPerFrame);
    b.U32(v.maxBytesPerSec);
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustChunkType);
    // Only the frames of the first RIFF; the total goes in 'dmlh'.
    b.U32(v.firstRiffFrames);
    b.U32(0);  // initial frames
    b.U32(static_cast<std::uint32_t>(v.streams.size()));
    std::uint32_t largest = 0;
    for (const StreamRecord* s : v.streams) {
        largest = std::max(largest, s->largestChunk);
    }
    b.U32(largest);
    b.U32(v.width);
    b.U32(v.height);
    b.Zeros(16);
    b.End(avih);

    for (const StreamRecord* s : v.streams) {
        const std::size_t strl = b.Begin(Fourcc("LIST"));
        b.U32(Fourcc("strl"));
        StreamHeader(b, *s);
        const std::size_t strf = b.Begin(Fourcc("strf"));
        b.Append(s->format.data(), s->format.size());
        b.End(strf);
        if (!s->name.empty()) {
            const std::size_t strn = b.Begin(Fourcc("strn"));
            b.Append(s->name.c_str(), s->name.size() + 1);
            b.End(strn);
        }
        SuperIndex(b, *s, v.openDml);
        b.End(strl);
    }

    // Kept as 'JUNK' until a second RIFF makes the file OpenDML.
    const std::size_t odml = b.Begin(v.openDml ? Fourcc("LIST") : Fourcc("JUNK"));
    b.U32(Fourcc("odml"));
    const std::size_t dmlh = b.Begin(Fourcc("dmlh"));
    // Stays zero until the file has a second RIFF.
    b.U32(v.openDml ? v.totalFrames : 0);
    b.Zeros(kDmlhSize - 4);
    b.End(dmlh);
    b.End(odml);
    static_assert(kOdmlListSize == 4 + 8 + kDmlhSize);
    b.End(hdrl);

    *moviListOffset = out.size();
    b.U32(Fourcc("LIST"));
    b.U32(v.firstMoviSize);
    b.U32(Fourcc("movi"));
    return out;
}

std::vector<std::uint8_t> BuildExtensionStart() {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    b.U32(Fourcc("RIFF"));
    // Both sizes are zero here; FinishRiff patches them when this RIFF closes.
    b.U32(0);
    b.U32(Fourcc("AVIX"));
    b.U32(Fourcc("LIST"));
    b.U32(0);
    b.U32(Fourcc("movi"));
    return out;
}

std::vector<std::uint8_t> BuildIdx1(const std::vector<ChunkEntry>& chunks, std::uint64_t moviFourccOffset) {
    std::vector<std::uint8_t> out;
    out.reserve(8 + chunks.size() * 16);
    Bytes b(out);
    const std::size_t idx1 = b.Begin(Fourcc("idx1"));
    for (const ChunkEntry& c : chunks) {
        b.U32(c.chunkId);
        b.U32(c.key ? kIdx1KeyFrame : 0);
        // Offsets point at the chunk header, counted from the 'movi' fourcc: the first chunk,
        // right after that fourcc, gets 4.
        b.U32(static_cast<std::uint32_t>(c.offset - moviFourccOffset));
        b.U32(c.size);
    }
    b.End(idx1);
    return out;
}

std::vector<std::uint8_t> BuildStandardIndex(int streamIndex, std::uint32_t chunkId,
                                             const std::vector<ChunkEntry>& chunks,
                                             std::uint64_t moviFourccOffset) {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    // Example: stream 3 gets "ix03".
    const std::size_t ix = b.Begin(mmioFOURCC('i', 'x', '0' + streamIndex / 10, '0' + streamIndex % 10));
    b.U16(2);  // longs per entry
    b.U8(0);
    b.U8(kIndexOfChunks);
    // The entry count is unknown until the loop ends and is patched in below.
    const std::size_t countAt = out.size();
    b.U32(0);
    b.U32(chunkId);
    // The base offset that every entry's offset is added to.
    b.U64(moviFourccOffset);
    b.U32(0);
    std::uint32_t count = 0;
    for (const ChunkEntry& c : chunks) {
        if (c.chunkId != chunkId) {
            continue;
        }
        // Entries point at the chunk's data, past its 8-byte header: the first chunk, right after
        // the 'movi' fourcc, gets 12.
        b.U32(static_cast<std::uint32_t>(c.offset + 8 - moviFourccOffset));
        b.U32(c.size | (c.key ? 0 : kDeltaFrameBit));
        ++count;
    }
    for (int i = 0; i < 4; ++i) {
        out[countAt + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    b.End(ix);
    return out;
}

}  // namespace kxavi
