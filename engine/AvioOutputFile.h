// The file that the libavformat writers write into, opened here instead of by avio_open: its descriptor
// tells which file was opened, whatever its name has come to name since.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "FfmpegPtr.h"

class AvioOutputFile {
  public:
    AvioOutputFile() = default;
    AvioOutputFile(const AvioOutputFile&) = delete;
    AvioOutputFile& operator=(const AvioOutputFile&) = delete;
    // Closes without reporting; Close is the step whose result counts.
    ~AvioOutputFile();

    // Creates the file, or empties it when it exists, as avio_open does (mode 0666 less the umask), and makes
    // the I/O context that writes into it, seekable unless the file is a pipe. False when either fails.
    bool Open(const std::string& path);
    // Null until Open succeeds and after Close.
    AVIOContext* Context() const { return m_context.get(); }
    // The device, inode and type of the file opened, from its descriptor.
    const struct stat& Opened() const { return m_opened; }
    // Writes out what is buffered, frees the context and closes the file: 0, or a negative AVERROR when a
    // write or the close failed. 0 when nothing is open.
    int Close();

  private:
    struct ContextFree {
        void operator()(AVIOContext* ctx) const noexcept;
    };

    static int Write(void* opaque, std::uint8_t* data, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    int m_fd = -1;
    struct stat m_opened {};
    std::unique_ptr<AVIOContext, ContextFree> m_context;
};
