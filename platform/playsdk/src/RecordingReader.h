// Reads a recording (mivra_recording.h, described in FORMAT.md) record by record, checking every header
// before it trusts a field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileHandle.h"
#include "MivraSDK.h"

namespace mivra {

// A record header's 32 bytes: PLAY_OK with info's fields and dataSize set (data null), or PLAY_E_FORMAT
// for another magic or a payload above MIVR_MAX_FRAME_SIZE.
int ParseRecordHeader(const uint8_t* p, FrameInfo& info);

class RecordingReader {
  public:
    // Opens the file and checks its header: PLAY_OK, PLAY_E_OPEN when it cannot be opened or read, or
    // PLAY_E_FORMAT when it is no well-formed recording.
    int Open(const std::string& utf8Path);

    // The next whole record into info (its data points into the reader's buffer, valid until the next
    // call of Next or Rewind): PLAY_OK; PLAY_E_END_OF_FILE after the last whole record, also when a record
    // is cut short at the end of the file; PLAY_E_FORMAT for a damaged record and PLAY_E_OPEN for a failed
    // read, both repeated by every later call until Rewind.
    int Next(FrameInfo& info);

    // True when no whole record follows the latest one handed out: the next Next gives PLAY_E_END_OF_FILE.
    // False for a following record, damaged or not, and when a read or an allocation fails (the next Next
    // reports that). Reads the next record into the buffer without handing it out, so the latest one's
    // data is invalid.
    bool AtEnd();

    // Back to the first record.
    int Rewind();

    int64_t FileSize() const { return m_fileSize; }
    // The file offset just after the latest record that Next handed out; 0 before the first.
    int64_t Position() const { return m_position; }
    float FrameRate() const { return m_frameRate; }
    // The offset of the first record.
    int64_t HeaderSize() const { return m_headerSize; }
    // The open file, for readers of their own that read it with pread.
    int Descriptor() const { return m_file.Get(); }

  private:
    // Reads the record at m_begin whole into the buffer without consuming it: PLAY_OK with its header,
    // or what Next returns instead of a record.
    int Peek(FrameInfo& header);
    // Makes at least `need` bytes from m_begin available in the buffer; false when the file ends first.
    // Sets m_failure on a read error.
    bool Fill(size_t need);
    // The file offset of the first unconsumed byte.
    int64_t ReadOffset() const { return m_fileOffset - static_cast<int64_t>(m_end - m_begin); }

    FileHandle m_file;
    int64_t m_fileSize = 0;
    uint16_t m_headerSize = 0;
    float m_frameRate = 0;
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;        // first unconsumed byte in m_buffer
    size_t m_end = 0;          // one past the last byte read into m_buffer
    int64_t m_fileOffset = 0;  // file offset of m_buffer[m_end]
    int64_t m_position = 0;
    int m_failure = PLAY_OK;
};

}  // namespace mivra
