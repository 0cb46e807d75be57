#include "FileIndex.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "MivraFrames.h"
#include "MivraSDK.h"
#include "RecordingReader.h"
#include "mivra_recording.h"

namespace mivra {
namespace {

// Small records (audio) share one read; a large payload is skipped with the next read's offset.
constexpr size_t kWindowSize = size_t{64} << 10;

// Record headers read through a window over the file.
class HeaderWindow {
  public:
    explicit HeaderWindow(int fd) : m_fd(fd), m_buffer(kWindowSize) {}

    // The 32 bytes at `offset`, or null when the file has fewer or a read fails.
    const uint8_t* At(int64_t offset) {
        if (offset < m_offset || offset + MIVR_RECORD_HEADER_SIZE > m_offset + static_cast<int64_t>(m_size)) {
            m_offset = offset;
            m_size = 0;
            while (m_size < m_buffer.size()) {
                const ssize_t n = ::pread(m_fd, m_buffer.data() + m_size, m_buffer.size() - m_size,
                                          m_offset + static_cast<int64_t>(m_size));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                m_size += static_cast<size_t>(n);
            }
            if (m_size < MIVR_RECORD_HEADER_SIZE) return nullptr;
        }
        return m_buffer.data() + (offset - m_offset);
    }

  private:
    int m_fd;
    std::vector<uint8_t> m_buffer;
    int64_t m_offset = 0;
    size_t m_size = 0;
};

int64_t AudioLengthMs(const FrameInfo& header) {
    const int64_t bytesPerSample = header.codec == AUDIO_CODEC_PCM ? 2 : 1;
    return static_cast<int64_t>(header.dataSize) / bytesPerSample * 1000 / 8000;
}

}  // namespace

bool ScanIndex(int fd, int64_t begin, int64_t fileSize, float headerRate, const std::atomic<bool>& quit,
               FileIndex& index) {
    index = FileIndex{};
    HeaderWindow window(fd);
    bool any = false;
    int32_t lastStamp = 0;
    int64_t time = 0;  // the latest record's time on the unwrapped clock, the first record at 0
    int64_t earliest = 0;
    int64_t latestEnd = 0;
    bool anyVideo = false;
    int64_t firstVideo = 0;
    int64_t lastVideo = 0;
    for (int64_t offset = begin; offset + MIVR_RECORD_HEADER_SIZE <= fileSize;) {
        if (quit.load(std::memory_order_relaxed)) return false;
        const uint8_t* bytes = window.At(offset);
        FrameInfo header{};
        if (bytes == nullptr || ParseRecordHeader(bytes, header) != PLAY_OK) break;
        const int64_t end = offset + MIVR_RECORD_HEADER_SIZE + header.dataSize;
        if (end > fileSize) break;  // cut off: not a whole record
        offset = end;

        // Records in file order; the clock may wrap or go back between two of them.
        time = any ? time + static_cast<int32_t>(static_cast<uint32_t>(header.timestamp) -
                                                 static_cast<uint32_t>(lastStamp))
                   : 0;
        lastStamp = header.timestamp;
        int64_t length = 0;
        if (header.type == FRAME_TYPE_AUDIO) {
            length = AudioLengthMs(header);
        } else if (IsVideoFrameType(header.type)) {
            if (anyVideo) {
                length = std::max<int64_t>(time - lastVideo, 0);
            } else if (headerRate > 0) {
                // A rate near 0 would make one picture last past any duration the index can tell (and
                // past what an int64 holds): it lasts the longest duration instead.
                constexpr double kLongest = std::numeric_limits<uint32_t>::max();
                length = static_cast<int64_t>(std::min(1000.0 / headerRate, kLongest));
            }
            if (!anyVideo) firstVideo = time;
            anyVideo = true;
            lastVideo = time;
            ++index.videoFrames;
            if (index.width == 0 && header.width > 0 && header.height > 0) {
                index.width = header.width;
                index.height = DeliveredHeight(header.width, header.height);
            }
        }
        earliest = any ? std::min(earliest, time) : time;
        latestEnd = any ? std::max(latestEnd, time + length) : time + length;
        any = true;
    }
    index.durationMs =
        static_cast<uint32_t>(std::min<int64_t>(latestEnd - earliest, std::numeric_limits<uint32_t>::max()));
    if (index.videoFrames > 1 && lastVideo > firstVideo) {
        index.measuredRate = static_cast<float>((index.videoFrames - 1) * 1000.0 / (lastVideo - firstVideo));
    }
    return true;
}

}  // namespace mivra
