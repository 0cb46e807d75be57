// An open file descriptor, closed when the handle goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace mivra {

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    // Leaves the source at -1, so only one handle closes the descriptor.
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        // Without this check, a self-move would close the descriptor it then keeps.
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    int Get() const { return m_fd; }
    // Descriptor 0 is a valid open file; only a negative value means none.
    bool IsOpen() const { return m_fd >= 0; }

  private:
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Reset so that the destructor does not close it a second time.
            m_fd = -1;
        }
    }

    int m_fd = -1;
};

}  // namespace mivra
