#include "RecordingReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "MivraFrames.h"
#include "mivra_recording.h"

namespace mivra {
namespace {

// One read call a mebibyte: large enough that the system calls cost nothing beside the copying.
constexpr size_t kBufferSize = size_t{1} << 20;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int RecordingReader::Open(const std::string& utf8Path) {
    // Non-blocking: opening a named pipe (or a device) waits for a writer, or forever. Only a regular file
    // is read, and reads from it block as usual.
    m_file = FileHandle(::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!m_file.IsOpen() || ::fstat(m_file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return PLAY_E_OPEN;
    }
    const int flags = ::fcntl(m_file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_file.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return PLAY_E_OPEN;
    }
    m_fileSize = st.st_size;
    ::posix_fadvise(m_file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    m_buffer.resize(kBufferSize);

    if (!Fill(MIVR_FILE_HEADER_SIZE)) {
        return m_failure != PLAY_OK ? m_failure : PLAY_E_FORMAT;
    }
    const uint8_t* p = m_buffer.data() + m_begin;
    m_headerSize = Get16(p + 6);
    m_frameRate = std::bit_cast<float>(Get32(p + 8));
    if (std::memcmp(p, MIVR_FILE_MAGIC, 4) != 0 || Get16(p + 4) != MIVR_FILE_VERSION ||
        m_headerSize < MIVR_FILE_HEADER_SIZE || !std::isfinite(m_frameRate) || m_frameRate < 0) {
        return PLAY_E_FORMAT;
    }
    if (!Fill(m_headerSize)) {
        return m_failure != PLAY_OK ? m_failure : PLAY_E_FORMAT;
    }
    m_begin += m_headerSize;
    return PLAY_OK;
}

int ParseRecordHeader(const uint8_t* p, FrameInfo& info) {
    const uint32_t size = Get32(p + 28);
    if (std::memcmp(p, MIVR_RECORD_MAGIC, 4) != 0 || size > MIVR_MAX_FRAME_SIZE) {
        return PLAY_E_FORMAT;
    }
    info = FrameInfo{};
    info.type = static_cast<int32_t>(Get32(p + 4));
    info.codec = static_cast<int32_t>(Get32(p + 8));
    info.width = Get16(p + 12);
    info.height = Get16(p + 14);
    info.timestamp = static_cast<int32_t>(Get32(p + 16));
    info.byteFlag = p[20];
    info.wordFlag = static_cast<int32_t>(Get32(p + 24));
    info.dataSize = static_cast<int32_t>(size);
    // A picture side beyond any recorder's (H.264 tops out at 8192) is a damaged header; taken as it
    // stands, a 65535 x 65535 record would make every decoder and converter allocate gigabytes.
    const bool video = IsVideoFrameType(info.type);
    if (video && (info.width > MIVR_MAX_PICTURE_SIDE || info.height > MIVR_MAX_PICTURE_SIDE)) {
        return PLAY_E_FORMAT;
    }
    return PLAY_OK;
}

int RecordingReader::Next(FrameInfo& info) {
    const int result = Peek(info);
    if (result != PLAY_OK) {
        return result;
    }
    info.data = m_buffer.data() + m_begin + MIVR_RECORD_HEADER_SIZE;
    m_begin += MIVR_RECORD_HEADER_SIZE + static_cast<size_t>(info.dataSize);
    m_position = ReadOffset();
    return PLAY_OK;
}

bool RecordingReader::AtEnd() {
    FrameInfo header{};
    try {
        return Peek(header) == PLAY_E_END_OF_FILE;
    } catch (const std::bad_alloc&) {
        // The record handed out stands; the next Next meets the same shortage and reports it.
        return false;
    }
}

int RecordingReader::Peek(FrameInfo& header) {
    if (m_failure != PLAY_OK) {
        return m_failure;
    }
    const int64_t recordOffset = ReadOffset();
    // Fewer bytes than a record header, or a payload running past the end of the file: a recorder lost
    // power while writing its last record; what precedes it stands.
    if (!Fill(MIVR_RECORD_HEADER_SIZE)) {
        return m_failure != PLAY_OK ? m_failure : PLAY_E_END_OF_FILE;
    }
    if (ParseRecordHeader(m_buffer.data() + m_begin, header) != PLAY_OK) {
        m_failure = PLAY_E_FORMAT;
        return m_failure;
    }
    const auto size = static_cast<uint32_t>(header.dataSize);
    const int64_t payloadLeft = m_fileSize - recordOffset - MIVR_RECORD_HEADER_SIZE;
    if (static_cast<int64_t>(size) > payloadLeft || !Fill(MIVR_RECORD_HEADER_SIZE + size)) {
        return m_failure != PLAY_OK ? m_failure : PLAY_E_END_OF_FILE;
    }
    return PLAY_OK;
}

int RecordingReader::Rewind() {
    m_begin = 0;
    m_end = 0;
    m_position = 0;
    m_failure = PLAY_OK;
    m_fileOffset = ::lseek(m_file.Get(), m_headerSize, SEEK_SET);
    if (m_fileOffset < 0) {
        m_fileOffset = 0;
        m_failure = PLAY_E_OPEN;
    }
    return m_failure;
}

bool RecordingReader::Fill(size_t need) {
    if (m_end - m_begin >= need) {
        return true;
    }
    if (m_buffer.size() - m_begin < need) {
        // Keep the partial record, move it to the front; grow only for a payload larger than the buffer,
        // which the record header has bounded by MIVR_MAX_FRAME_SIZE and the caller by the file's size.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        if (m_buffer.size() < need) {
            m_buffer.resize(need);
        }
    }
    while (m_end - m_begin < need) {
        const ssize_t n = ::read(m_file.Get(), m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_failure = PLAY_E_OPEN;
            return false;
        }
        if (n == 0) {
            // The end comes before the size the file had when it was opened: it was cut while being read,
            // and what it held past this point is lost. That is a failed read, not the end of a recording.
            if (m_fileOffset < m_fileSize) {
                m_failure = PLAY_E_OPEN;
            }
            return false;
        }
        m_end += static_cast<size_t>(n);
        m_fileOffset += n;
    }
    return true;
}

}  // namespace mivra
