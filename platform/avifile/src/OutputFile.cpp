/*
 * Writes the file front to back through a 256 KiB buffer and lets earlier bytes be overwritten
 * later. Append gathers bytes and flushes when the buffer would overflow; Patch edits bytes still
 * in the buffer directly, or flushes and writes at the offset with pwrite. Size counts flushed
 * plus buffered bytes, which the callers use as chunk offsets. The first failed system write sets
 * m_failed, after which Append, Flush and Patch all return false.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kxavi {

namespace {

// Large enough that the chunks of a few frames go to the system in one call.
constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

OutputFile::~OutputFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool OutputFile::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        return false;
    }
    m_buffer.reserve(kBufferSize);
    return true;
}

bool OutputFile::Stat(struct stat* st) const { return m_fd >= 0 && ::fstat(m_fd, st) == 0; }

bool OutputFile::Append(const void* data, std::size_t size) {
    if (m_failed) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Example: 200 KiB buffered plus 100 KiB flushes the 200 KiB and buffers the 100; 300 KiB at
    // once is flushed and then written directly.
    if (m_buffer.size() + size > kBufferSize) {
        if (!Flush()) {
            return false;
        }
        if (size >= kBufferSize) {
            if (!WriteAll(bytes, size)) {
                return false;
            }
            m_flushed += size;
            return true;
        }
    }
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    return true;
}

bool OutputFile::Patch(std::uint64_t offset, const void* data, std::size_t size) {
    // Only bytes already appended can be patched.
    if (m_failed || offset + size > Size()) {
        return false;
    }
    // When any patched byte is already on disk, everything is flushed first, so the pwrite below
    // is the last write to those bytes.
    if (offset < m_flushed && !Flush()) {
        return false;
    }
    if (offset >= m_flushed) {
        // The patch lies wholly in the buffer and goes out with the next flush.
        std::memcpy(m_buffer.data() + (offset - m_flushed), data, size);
        return true;
    }
    return WriteAll(static_cast<const std::uint8_t*>(data), size, offset);
}

bool OutputFile::PatchU32(std::uint64_t offset, std::uint32_t value) {
    // Little-endian, as every RIFF field.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    return Patch(offset, bytes, sizeof bytes);
}

bool OutputFile::Close() {
    bool ok = Flush();
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        ok = false;
    }
    // Cleared so the destructor does not close the descriptor again.
    m_fd = -1;
    return ok && !m_failed;
}

bool OutputFile::Flush() {
    if (m_failed) {
        return false;
    }
    if (m_buffer.empty()) {
        return true;
    }
    if (!WriteAll(m_buffer.data(), m_buffer.size())) {
        return false;
    }
    m_flushed += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool OutputFile::WriteAll(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t> at) {
    while (size > 0) {
        const ssize_t n =
            at ? ::pwrite(m_fd, data, size, static_cast<off_t>(*at)) : ::write(m_fd, data, size);
        // An interrupted call is retried; a short write loops for the rest.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is taken as a failure, so the loop cannot spin.
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (at) {
            *at += static_cast<std::uint64_t>(n);
        }
    }
    return true;
}

}  // namespace kxavi
