/*
 * Turns the AVIFile stream calls into an AVI file on disk. AddStream and SetFormat collect stream
 * records until the first Write, which writes a provisional header with zero sizes and then
 * appends each chunk, remembering it for the current RIFF's indexes. Once the current RIFF has
 * grown past the limit, the next Write closes it with its indexes and sizes and opens an 'AVIX'
 * RIFF. Complete closes the last RIFF, rebuilds the header from the final counts and patches it
 * over the first bytes; this works because streams and formats are fixed after the first Write, so
 * the rebuilt header has the same length.
 */
#include "AviWriter.h"

#include <algorithm>
#include <cmath>

#include "PathUtf8.h"

namespace kxavi {

namespace {

constexpr int kMaxStreams = 100;  // chunk ids have two digits

// Example: stream 7 of type audio gets "07wb", and any other type gets "07dc".
std::uint32_t ChunkId(int index, DWORD type) {
    const char tens = static_cast<char>('0' + index / 10);
    const char ones = static_cast<char>('0' + index % 10);
    if (type == streamtypeAUDIO) {
        return mmioFOURCC(tens, ones, 'w', 'b');
    }
    return mmioFOURCC(tens, ones, 'd', 'c');
}

std::string StreamName(const AVISTREAMINFOW& info) {
    // szName need not end in a zero; the copy goes into a zeroed array one element longer, so the
    // string always ends.
    wchar_t name[sizeof info.szName / sizeof info.szName[0] + 1] = {};
    std::copy(std::begin(info.szName), std::end(info.szName), name);
    return PathToUtf8(name);
}

}  // namespace

HRESULT AviWriter::Open(const std::string& path, std::uint32_t riffLimit) {
    // Kept for the file's whole life, whatever the global limit becomes later.
    m_riffLimit = riffLimit;
    return m_file.Open(path) ? AVIERR_OK : AVIERR_FILEOPEN;
}

HRESULT AviWriter::AddStream(const AVISTREAMINFOW& info, int* index) {
    // A zero rate would divide by zero in CurrentHeader.
    if (info.dwScale == 0 || info.dwRate == 0) {
        return AVIERR_BADPARAM;
    }
    // Adding a stream after the header is written would change the header's length, which Complete
    // could then no longer patch in place.
    if (m_bStarted || m_streams.size() >= kMaxStreams) {
        return AVIERR_UNSUPPORTED;
    }
    Stream stream;
    stream.record.info = info;
    stream.record.name = StreamName(info);
    // The stream's position in m_streams is both its index for later calls and the number in its
    // chunk id.
    const int i = static_cast<int>(m_streams.size());
    stream.record.chunkId = ChunkId(i, info.fccType);
    m_streams.push_back(std::move(stream));
    *index = i;
    return AVIERR_OK;
}

HRESULT AviWriter::SetFormat(int stream, LONG position, const void* format, LONG size) {
    if (format == nullptr || size <= 0) {
        return AVIERR_BADPARAM;
    }
    // A format that changes within the stream has no place in this writer's files.
    if (position != 0 || m_bStarted) {
        return AVIERR_UNSUPPORTED;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(format);
    // A second call before the first Write replaces the format; stream is not range-checked and
    // must come from AddStream.
    m_streams[stream].record.format.assign(bytes, bytes + size);
    return AVIERR_OK;
}

HRESULT AviWriter::Write(int stream, const void* data, LONG size, DWORD flags, LONG* samples) {
    if (size < 0 || (data == nullptr && size > 0)) {
        return AVIERR_BADPARAM;
    }
    StreamRecord& record = m_streams[stream].record;
    const DWORD sampleSize = record.info.dwSampleSize;
    // Example: with dwSampleSize 4, a 4410-byte chunk leaves 2 bytes over and is refused.
    if (sampleSize != 0 && static_cast<DWORD>(size) % sampleSize != 0) {
        return AVIERR_BADSIZE;
    }
    if (m_file.Failed()) {
        return AVIERR_FILEWRITE;
    }
    // The header must be on disk before the first chunk, so that chunk offsets lie past the 'movi'
    // LIST header.
    if (const HRESULT started = WriteHeaderOnce(); started != AVIERR_OK) {
        return started;
    }
    // Example with a limit of 300000: once the RIFF holds 300100 bytes, this Write starts a new
    // RIFF before appending, so a RIFF exceeds the limit by at most its last chunk plus its
    // indexes. A RIFF with no chunks yet is never closed.
    if (m_file.Size() - m_riffStart > m_riffLimit && !m_riffChunks.empty()) {
        if (const HRESULT next = StartNextRiff(); next != AVIERR_OK) {
            return next;
        }
    }
    const std::uint64_t offset = m_file.Size();
    const std::uint32_t header[2] = {record.chunkId, static_cast<std::uint32_t>(size)};
    static constexpr std::uint8_t kPad = 0;
    // RIFF chunks start at even offsets: an odd chunk is followed by one byte that its size leaves out.
    if (!m_file.Append(header, sizeof header) || !m_file.Append(data, static_cast<std::size_t>(size)) ||
        (size % 2 != 0 && !m_file.Append(&kPad, 1))) {
        return AVIERR_FILEWRITE;
    }
    // Every chunk of a stream of whole samples (audio) decodes on its own, whatever the caller's flags:
    // indexed as a key frame, so that readers can start in it.
    const bool key = sampleSize != 0 || (flags & AVIIF_KEYFRAME) != 0;
    m_riffChunks.push_back({record.chunkId, key, offset, static_cast<std::uint32_t>(size)});
    // Example: 4096 bytes of audio with dwSampleSize 4 counts 1024 samples; a video chunk counts
    // one frame.
    const std::uint64_t counted = sampleSize != 0 ? static_cast<std::uint64_t>(size) / sampleSize : 1;
    record.length += counted;
    record.largestChunk = std::max(record.largestChunk, static_cast<std::uint32_t>(size));
    m_dataBytes += static_cast<std::uint64_t>(size);
    if (samples != nullptr) {
        *samples = static_cast<LONG>(counted);
    }
    return AVIERR_OK;
}

bool AviWriter::Complete() {
    // Writes the header first when no chunk ever was, so even an empty file gets its structure;
    // the header is rebuilt only after FinishRiff has set the first-RIFF sizes.
    bool ok = WriteHeaderOnce() == AVIERR_OK && FinishRiff(true);
    std::uint64_t moviListOffset = 0;
    const std::vector<std::uint8_t> header = BuildHeader(CurrentHeader(), &moviListOffset);
    ok = m_file.Patch(0, header.data(), header.size()) && ok;
    // The file is closed even when earlier steps failed.
    return m_file.Close() && ok;
}

// The header goes out with the first chunk, and straight to the system: an output that takes no data at
// all fails the first write rather than the completion, which nobody could hear of.
HRESULT AviWriter::WriteHeaderOnce() {
    if (m_bStarted) {
        return AVIERR_OK;
    }
    std::uint64_t moviListOffset = 0;
    // The first-RIFF fields are still zero here; FinishRiff and Complete fill them in later.
    const std::vector<std::uint8_t> header = BuildHeader(CurrentHeader(), &moviListOffset);
    if (!m_file.Append(header.data(), header.size()) || !m_file.Flush()) {
        return AVIERR_FILEWRITE;
    }
    m_bStarted = true;
    m_nRiffs = 1;
    m_riffStart = 0;
    m_moviListStart = moviListOffset;
    return AVIERR_OK;
}

HRESULT AviWriter::StartNextRiff() {
    // Each RIFF takes one entry of every stream's super index.
    if (m_nRiffs >= static_cast<int>(kSuperIndexEntries)) {
        return AVIERR_BADSIZE;
    }
    if (!FinishRiff(false)) {
        return AVIERR_FILEWRITE;
    }
    // The new RIFF starts after the previous one's indexes.
    m_riffStart = m_file.Size();
    const std::vector<std::uint8_t> start = BuildExtensionStart();
    if (!m_file.Append(start.data(), start.size())) {
        return AVIERR_FILEWRITE;
    }
    // The 'movi' LIST sits right after the 'AVIX' RIFF header written by BuildExtensionStart.
    m_moviListStart = m_riffStart + kExtensionMoviListOffset;
    ++m_nRiffs;
    return AVIERR_OK;
}

// Ends the current RIFF: its standard indexes when the file has or gets more than one RIFF, the end of its
// 'movi' list, the classic index when it is the first, and its size.
bool AviWriter::FinishRiff(bool last) {
    // Standard indexes are needed when a second RIFF exists or is about to follow; a file with one
    // RIFF gets only idx1.
    const bool openDml = m_nRiffs > 1 || !last;
    // The 'movi' fourcc follows the LIST header's 8 bytes; idx1 and the standard indexes count
    // their offsets from it.
    const std::uint64_t moviFourcc = m_moviListStart + 8;
    bool ok = true;
    if (openDml) {
        for (std::size_t i = 0; i < m_streams.size(); ++i) {
            Stream& stream = m_streams[i];
            // The samples or frames this stream gained within this RIFF.
            const std::uint64_t duration = stream.record.length - stream.lengthAtRiffStart;
            const bool hasChunks =
                std::any_of(m_riffChunks.begin(), m_riffChunks.end(),
                            [&](const ChunkEntry& c) { return c.chunkId == stream.record.chunkId; });
            // A stream with no chunk in this RIFF gets neither a standard index nor a super index
            // entry.
            if (!hasChunks) {
                continue;
            }
            const std::uint64_t offset = m_file.Size();
            const std::vector<std::uint8_t> ix =
                BuildStandardIndex(static_cast<int>(i), stream.record.chunkId, m_riffChunks, moviFourcc);
            ok = m_file.Append(ix.data(), ix.size()) && ok;
            stream.record.superIndex.push_back(
                {offset, static_cast<std::uint32_t>(ix.size()), static_cast<std::uint32_t>(duration)});
        }
    }
    // Taken after the standard indexes, so they lie inside the 'movi' list.
    const auto moviSize = static_cast<std::uint32_t>(m_file.Size() - moviFourcc);
    ok = m_file.PatchU32(m_moviListStart + 4, moviSize) && ok;
    // Only the first RIFF gets idx1, and it covers only that RIFF's chunks.
    if (m_nRiffs == 1) {
        const std::vector<std::uint8_t> idx1 = BuildIdx1(m_riffChunks, moviFourcc);
        ok = m_file.Append(idx1.data(), idx1.size()) && ok;
    }
    const auto riffSize = static_cast<std::uint32_t>(m_file.Size() - (m_riffStart + 8));
    ok = m_file.PatchU32(m_riffStart + 4, riffSize) && ok;
    // Recorded once, when the first RIFF closes; the video length at that moment is the number of
    // frames in the first RIFF.
    if (m_nRiffs == 1) {
        m_firstRiffSize = riffSize;
        m_firstMoviSize = moviSize;
        const Stream* video = FirstVideoStream();
        m_firstRiffFrames = video != nullptr ? static_cast<std::uint32_t>(video->record.length) : 0;
    }
    // The next RIFF starts with no chunks and counts durations from here.
    m_riffChunks.clear();
    for (Stream& stream : m_streams) {
        stream.lengthAtRiffStart = stream.record.length;
    }
    return ok;
}

HeaderValues AviWriter::CurrentHeader() const {
    HeaderValues v;
    for (const Stream& stream : m_streams) {
        // Pointers into m_streams, used by BuildHeader before m_streams can change.
        v.streams.push_back(&stream.record);
    }
    v.firstRiffSize = m_firstRiffSize;
    v.firstMoviSize = m_firstMoviSize;
    v.firstRiffFrames = m_firstRiffFrames;
    v.openDml = m_nRiffs > 1;
    if (const Stream* video = FirstVideoStream()) {
        const AVISTREAMINFOW& info = video->record.info;
        // Example: scale 1001 and rate 30000 give 33366.67 and round to 33367 microseconds.
        v.microSecPerFrame = static_cast<std::uint32_t>(std::llround(1e6 * info.dwScale / info.dwRate));
        v.width = static_cast<std::uint32_t>(info.rcFrame.right - info.rcFrame.left);
        v.height = static_cast<std::uint32_t>(info.rcFrame.bottom - info.rcFrame.top);
        v.totalFrames = static_cast<std::uint32_t>(video->record.length);
        // Example: 10 MB over 250 frames at 25 per second is 10 seconds, so 1 MB per second; with
        // no video stream these fields keep the HeaderValues defaults.
        const double seconds = static_cast<double>(video->record.length) * info.dwScale / info.dwRate;
        if (seconds > 0) {
            v.maxBytesPerSec = static_cast<std::uint32_t>(std::min(m_dataBytes / seconds, 4294967295.0));
        }
    }
    return v;
}

// The first video stream in the order the streams were added.
const AviWriter::Stream* AviWriter::FirstVideoStream() const {
    for (const Stream& stream : m_streams) {
        if (stream.record.info.fccType == streamtypeVIDEO) {
            return &stream;
        }
    }
    return nullptr;
}

}  // namespace kxavi
