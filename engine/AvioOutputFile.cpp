#include "AvioOutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The buffers of FFmpeg's file protocol: a large one for a file, its default for a pipe.
constexpr int kFileBuffer = 256 * 1024;
constexpr int kPipeBuffer = 32 * 1024;

}  // namespace

void AvioOutputFile::ContextFree::operator()(AVIOContext* ctx) const noexcept {
    // The context may have replaced the buffer it was given; it frees neither.
    av_freep(&ctx->buffer);
    avio_context_free(&ctx);
}

AvioOutputFile::~AvioOutputFile() {
    m_context.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool AvioOutputFile::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0 || ::fstat(m_fd, &m_opened) != 0) {
        return false;
    }
    // A pipe cannot seek: the muxers that need to (MP4) refuse it as they do with avio_open.
    const bool pipe = S_ISFIFO(m_opened.st_mode);
    const int size = pipe ? kPipeBuffer : kFileBuffer;
    auto* buffer = static_cast<unsigned char*>(av_malloc(size));
    if (buffer == nullptr) {
        return false;
    }
    m_context.reset(avio_alloc_context(buffer, size, 1, this, nullptr, &Write, pipe ? nullptr : &Seek));
    if (!m_context) {
        av_free(buffer);
        return false;
    }
    return true;
}

int AvioOutputFile::Close() {
    int result = 0;
    if (m_context) {
        avio_flush(m_context.get());
        result = m_context->error;
        m_context.reset();
    }
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && result == 0) {
            result = AVERROR(errno);
        }
        m_fd = -1;
    }
    return result;
}

// The context hands over its whole buffer once and takes a short write for an error: write it all.
int AvioOutputFile::Write(void* opaque, std::uint8_t* data, int size) {
    const int fd = static_cast<AvioOutputFile*>(opaque)->m_fd;
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? AVERROR(errno) : AVERROR(EIO);
        }
        done += static_cast<int>(written);
    }
    return size;
}

std::int64_t AvioOutputFile::Seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<AvioOutputFile*>(opaque)->m_fd;
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}
