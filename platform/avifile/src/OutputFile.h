// The AVI file on disk: written from front to back through a buffer, with the sizes and headers written
// before their values were known patched in later.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxavi {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes without reporting; Close is the step whose result counts.
    ~OutputFile();

    // Creates the file, or empties it when it exists.
    bool Open(const std::string& path);
    // False when the file has refused data, now or before: one failed write fails every later one, since
    // the offsets in the indexes would no longer name the chunks.
    bool Append(const void* data, std::size_t size);
    // Overwrites bytes already appended.
    bool Patch(std::uint64_t offset, const void* data, std::size_t size);
    bool PatchU32(std::uint64_t offset, std::uint32_t value);
    // Everything appended so far, written or still buffered.
    std::uint64_t Size() const { return m_flushed + m_buffer.size(); }
    bool Failed() const { return m_failed; }
    // Writes out the buffer and closes the file; false when anything failed along the way.
    bool Close();
    // Hands the buffered bytes to the system now.
    bool Flush();
    // fstat of the open file; false when it is closed or fstat fails.
    bool Stat(struct stat* st) const;

  private:
    // At the end of the file, or at an offset.
    bool WriteAll(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t> at = std::nullopt);

    int m_fd = -1;
    std::vector<std::uint8_t> m_buffer;  // the bytes from m_flushed on
    std::uint64_t m_flushed = 0;         // bytes handed to the system
    bool m_failed = false;
};

}  // namespace kxavi
