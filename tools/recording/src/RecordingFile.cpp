// The file layout of mivra_recording.h, written and read byte by byte so the result does not depend on the
// host's byte order or structure packing.
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mivra_recording.h"
#include "recording/Recording.h"

namespace recording {
namespace {

// Little-endian, low byte first: 0x1234 is stored as 0x34 then 0x12.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Reads the same little-endian order that Put16 writes, whatever the host's byte order.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns the exception instead of throwing it, so each caller writes `throw Malformed(...)` and
// the compiler sees that the path ends there.
std::runtime_error Malformed(const std::filesystem::path& path, const std::string& why) {
    return std::runtime_error("not a well-formed recording: " + path.string() + ": " + why);
}

}  // namespace

// The file header is written as soon as the file is opened: the magic at byte 0, the version at 4,
// the header size at 6 and the frame rate at 8. The frame rate is stored as its float bit pattern,
// so ReadRecording's bit_cast gets back the same value exactly.
RecordingWriter::RecordingWriter(const std::filesystem::path& path, float frameRate)
    : m_path(path), m_out(path, std::ios::binary | std::ios::trunc) {
    if (!m_out) {
        throw std::runtime_error("cannot create " + path.string());
    }
    // Zero-initialised, so any header bytes after the frame rate are written as zeros.
    uint8_t header[MIVR_FILE_HEADER_SIZE] = {};
    std::memcpy(header, MIVR_FILE_MAGIC, 4);
    Put16(header + 4, MIVR_FILE_VERSION);
    Put16(header + 6, MIVR_FILE_HEADER_SIZE);
    Put32(header + 8, std::bit_cast<uint32_t>(frameRate));
    m_out.write(reinterpret_cast<const char*>(header), sizeof header);
}

// Each record is a fixed header followed by the frame's bytes. The size limit is the same one
// ReadRecording applies, so any record written here can be read back.
void RecordingWriter::Write(const Frame& frame) {
    if (frame.data.size() > MIVR_MAX_FRAME_SIZE) {
        throw std::runtime_error("a frame of " + std::to_string(frame.data.size()) +
                                 " bytes is larger than a record may be");
    }
    uint8_t record[MIVR_RECORD_HEADER_SIZE] = {};
    std::memcpy(record, MIVR_RECORD_MAGIC, 4);
    Put32(record + 4, static_cast<uint32_t>(frame.type));
    Put32(record + 8, static_cast<uint32_t>(frame.codec));
    Put16(record + 12, frame.width);
    Put16(record + 14, frame.height);
    // Signed fields pass through uint32_t. The reader casts back to int32_t, so negative values
    // such as a timestamp of -40 come back unchanged.
    Put32(record + 16, static_cast<uint32_t>(frame.timestamp));
    // Bytes 21 to 23 stay zero from the initialiser.
    record[20] = frame.byteFlag;
    Put32(record + 24, static_cast<uint32_t>(frame.wordFlag));
    Put32(record + 28, static_cast<uint32_t>(frame.data.size()));
    m_out.write(reinterpret_cast<const char*>(record), sizeof record);
    m_out.write(reinterpret_cast<const char*>(frame.data.data()),
                static_cast<std::streamsize>(frame.data.size()));
}

// Writes are not checked one by one. The stream's failure state stays set once a write fails, so
// this one check after flushing reports any earlier failure. Without calling Finish, a failed
// write goes unreported.
void RecordingWriter::Finish() {
    m_out.flush();
    if (!m_out) {
        throw std::runtime_error("cannot write " + m_path.string());
    }
}

void WriteRecording(const std::filesystem::path& path, const Recording& rec) {
    RecordingWriter writer(path, rec.frameRate);
    for (const Frame& frame : rec.frames) {
        writer.Write(frame);
    }
    writer.Finish();
}

// The whole file is read into memory, and every record is parsed from that buffer.
Recording ReadRecording(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < MIVR_FILE_HEADER_SIZE || std::memcmp(bytes.data(), MIVR_FILE_MAGIC, 4) != 0) {
        throw Malformed(path, "no file header");
    }
    if (Get16(bytes.data() + 4) != MIVR_FILE_VERSION) {
        throw Malformed(path, "unknown version " + std::to_string(Get16(bytes.data() + 4)));
    }
    const size_t headerSize = Get16(bytes.data() + 6);
    // A header larger than MIVR_FILE_HEADER_SIZE is accepted: records start after the stated size,
    // so bytes this reader does not know are skipped.
    if (headerSize < MIVR_FILE_HEADER_SIZE || headerSize > bytes.size()) {
        throw Malformed(path, "header size " + std::to_string(headerSize));
    }

    Recording rec;
    rec.frameRate = std::bit_cast<float>(Get32(bytes.data() + 8));
    size_t pos = headerSize;
    while (pos < bytes.size()) {
        const size_t left = bytes.size() - pos;
        const uint8_t* p = bytes.data() + pos;
        // A recorder that loses power leaves its last record short; what precedes it stands.
        if (left < MIVR_RECORD_HEADER_SIZE) {
            break;
        }
        if (std::memcmp(p, MIVR_RECORD_MAGIC, 4) != 0) {
            throw Malformed(path, "no record at byte " + std::to_string(pos));
        }
        // The announced size is checked against the limit first, so a damaged size field is
        // reported as malformed rather than taken for a short last record.
        const uint32_t size = Get32(p + 28);
        if (size > MIVR_MAX_FRAME_SIZE) {
            throw Malformed(path, "record at byte " + std::to_string(pos) + " announces " +
                                      std::to_string(size) + " bytes");
        }
        // Cannot underflow, because at least MIVR_RECORD_HEADER_SIZE bytes are known to be left. A
        // record whose data runs past the end is dropped, like a short header.
        if (left - MIVR_RECORD_HEADER_SIZE < size) {
            break;
        }
        Frame frame;
        frame.type = static_cast<int32_t>(Get32(p + 4));
        frame.codec = static_cast<int32_t>(Get32(p + 8));
        frame.width = Get16(p + 12);
        frame.height = Get16(p + 14);
        frame.timestamp = static_cast<int32_t>(Get32(p + 16));
        frame.byteFlag = p[20];
        frame.wordFlag = static_cast<int32_t>(Get32(p + 24));
        frame.data.assign(p + MIVR_RECORD_HEADER_SIZE, p + MIVR_RECORD_HEADER_SIZE + size);
        rec.frames.push_back(std::move(frame));
        // Advances to the next record's magic. A record of 100 data bytes moves pos by
        // MIVR_RECORD_HEADER_SIZE + 100.
        pos += MIVR_RECORD_HEADER_SIZE + size;
    }
    return rec;
}

}  // namespace recording
