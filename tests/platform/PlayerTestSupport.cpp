/*
 * Helpers shared by the player tests: opening a player on a file, setting mode and state, reading
 * attributes, copying library frames into SeenFrame values and comparing them with the written
 * recording, collecting frames from callbacks, and building raw file bytes. Collector registers
 * its own static callbacks with itself as the user pointer. They run on the library's thread and
 * append under m_mutex, while the test reads copies through the locked getters. Tests pair
 * ProbeAll with probe mode, or Collector::Register with stream or decoded mode followed by
 * WaitForEnd, before comparing.
 */
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "mivra_recording.h"

namespace playtest {

// Decodes UTF-8 by lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else four,
// with the lead keeping 0x3F >> extra bits. For "é" (C3 A9), extra is 1, c = C3 & 0x1F = 3, then
// (3 << 6) | 0x29 = 0xE9. Continuation bytes are not checked. A sequence cut off at the end stops
// the inner loop, and i then steps past the size, ending the outer one.
std::wstring ToWide(const std::string& utf8) {
    std::wstring wide;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        }
        wide += static_cast<wchar_t>(c);
        i += 1 + extra;
    }
    return wide;
}

int CreatePlayer(const std::filesystem::path& path, PlayerPtr& out) {
    // Not path.wstring(), which goes through the C locale and fails on any non-ASCII name.
    const std::wstring wide = ToWide(path.string());
    PlayCreateParams params{};
    params.size = 32;
    params.one = 1;
    params.path = wide.c_str();
    params.one2 = 1;
    PLAY_HANDLE player = nullptr;
    const int result = Play_CreateW(&player, &params);
    // out holds the new handle only when the create succeeds; otherwise it is set to null, while
    // the error code is still returned.
    out.reset(result >= 0 ? player : nullptr);
    return result;
}

// Mode and state both go through the same control call, told apart only by the control id.
int SetMode(PLAY_HANDLE player, int mode) {
    return Play_SetControl(player, PLAY_CONTROL_MODE, &mode, sizeof mode);
}

int SetState(PLAY_HANDLE player, int state) {
    return Play_SetControl(player, PLAY_CONTROL_STATE, &state, sizeof state);
}

int64_t Int64Attribute(PLAY_HANDLE player, int id) {
    int64_t value = 0;
    int size = sizeof value;
    // A failed read gives -1, so a test comparing with 0 or a byte size notices the failure
    // instead of reading a stale zero.
    return Play_GetAttribute(player, id, &value, &size) < 0 ? -1 : value;
}

float FrameRate(PLAY_HANDLE player) {
    float rate = -1;
    int size = sizeof rate;
    EXPECT_EQ(Play_GetAttribute(player, PLAY_ATTR_FRAME_RATE, &rate, &size), PLAY_OK);
    return rate;
}

int EndReached(PLAY_HANDLE player, int32_t& reached) {
    int size = sizeof reached;
    return Play_GetAttribute(player, PLAY_ATTR_END_REACHED, &reached, &size);
}

// Copies the payload bytes, so the SeenFrame stays usable after the callback returns or the frame
// is freed.
SeenFrame Seen(const FrameInfo& info) {
    SeenFrame seen;
    seen.type = info.type;
    seen.codec = info.codec;
    seen.width = info.width;
    seen.height = info.height;
    seen.timestamp = info.timestamp;
    seen.byteFlag = info.byteFlag;
    seen.wordFlag = info.wordFlag;
    seen.data.assign(info.data, info.data + info.dataSize);
    return seen;
}

SeenFrame Seen(const DecodedFrame& frame) {
    SeenFrame seen = Seen(*frame.frameInfo);
    seen.channels = frame.channels;
    seen.bitsPerSample = frame.bitsPerSample;
    if (frame.pcm != nullptr) {
        seen.pcm.assign(frame.pcm, frame.pcm + frame.pcmBytes / 2);
    }
    seen.lumaStride = frame.lumaStride;
    if (frame.picture != nullptr) {
        // Sized from the stride rather than the width, and from the delivered height. At 176x144
        // with stride 176 that is 25344 + 2*88*72 = 38016 bytes.
        const size_t size = Yv12Size(frame.lumaStride, DeliveredHeight(seen.width, seen.height));
        seen.picture.assign(frame.picture, frame.picture + size);
    }
    return seen;
}

int DeliveredHeight(int width, int height) {
    // Only widths 704 or 720 combined with heights 240 or 288 double. For example, 720x288 is
    // delivered as 576 rows, while 176x144 stays 144.
    const bool half = (width == 704 || width == 720) && (height == 240 || height == 288);
    return half ? 2 * height : height;
}

// Full plane plus two planes at half width and half height, rounded up. For 175x143 that is 25025
// + 2*88*72 = 37697.
size_t Yv12Size(int width, int height) {
    return static_cast<size_t>(width) * height +
           2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
}

int ProbeAll(PLAY_HANDLE player, std::vector<SeenFrame>& frames) {
    // A library that never ends the pass would otherwise pull frames until the case's limit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "probe mode did not end within 20 s; " << frames.size() << " frames pulled";
            return PLAY_E_STATE;
        }
        DecodedFrame* frame = nullptr;
        const int result = Play_GetDecodeFrame(player, 0, &frame);
        // The first failure ends the pass and is returned as is. END_OF_FILE is the normal end,
        // and the out pointer is not read then.
        if (result < 0) {
            return result;
        }
        frames.push_back(Seen(*frame));
        // Each frame is freed right after copying, so the pass never holds more than one.
        EXPECT_EQ(Play_FreeDecodeFrame(player, frame), PLAY_OK);
    }
}

void ExpectSameFrames(const std::vector<recording::Frame>& written, const std::vector<SeenFrame>& seen) {
    // Stops the comparison on a count mismatch, so the loop below never indexes past the end of
    // seen.
    ASSERT_EQ(seen.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const recording::Frame& w = written[i];
        const SeenFrame& s = seen[i];
        EXPECT_EQ(s.type, w.type);
        EXPECT_EQ(s.codec, w.codec);
        EXPECT_EQ(s.width, w.width);
        EXPECT_EQ(s.height, w.height);
        EXPECT_EQ(s.timestamp, w.timestamp);
        EXPECT_EQ(s.byteFlag, w.byteFlag);
        EXPECT_EQ(s.wordFlag, w.wordFlag);
        EXPECT_TRUE(s.data == w.data);
    }
}

// Reuses one record for both registrations. The YV12 fourcc is asked for only with the
// decoded-frame callback and is cleared before the end callback. If the frame registration fails,
// no end callback is registered.
int Collector::Register(PLAY_HANDLE player, int mode) {
    PlayCallbackRecord record{};
    record.user = this;
    int result = PLAY_OK;
    if (mode == PLAY_MODE_DECODED) {
        record.callback = reinterpret_cast<void*>(&Collector::OnDecoded);
        record.fourcc = PLAY_FOURCC_YV12;
        result = Play_RegisterCallbackFunction(player, PLAY_CALLBACK_DECODED_FRAME, &record, sizeof record);
    } else {
        record.callback = reinterpret_cast<void*>(&Collector::OnStream);
        result = Play_RegisterCallbackFunction(player, PLAY_CALLBACK_STREAM_FRAME, &record, sizeof record);
    }
    if (result < 0) {
        return result;
    }
    record.callback = reinterpret_cast<void*>(&Collector::OnEnd);
    record.fourcc = 0;
    return Play_RegisterCallbackFunction(player, PLAY_CALLBACK_END, &record, sizeof record);
}

// Polls END_REACHED every millisecond. It returns the read's own result once it fails or reports a
// nonzero flag, or PLAY_E_STATE with a test failure after 20 s.
int Collector::WaitForEnd(PLAY_HANDLE player) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int32_t reached = 0;
        const int result = EndReached(player, reached);
        if (result < 0 || reached != 0) {
            return result;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "playback did not end within 20 s";
            return PLAY_E_STATE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Returns a copy under the lock, so the test can read while the library's thread may still append.
std::vector<SeenFrame> Collector::Frames() {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

int Collector::EndCalls() {
    std::lock_guard lock(m_mutex);
    return m_endCalls;
}

int32_t Collector::EndReachedInEndCallback() {
    std::lock_guard lock(m_mutex);
    return m_endReachedInEnd;
}

int64_t Collector::PositionInEndCallback() {
    std::lock_guard lock(m_mutex);
    return m_positionInEnd;
}

// Copies the frame before locking, so the lock covers only the push.
void Collector::OnStream(PLAY_HANDLE, const FrameInfo* frame, void* user) {
    auto* self = static_cast<Collector*>(user);
    SeenFrame seen = Seen(*frame);
    std::lock_guard lock(self->m_mutex);
    self->m_frames.push_back(std::move(seen));
}

void Collector::OnDecoded(PLAY_HANDLE, const DecodedFrame* frame, void* user) {
    auto* self = static_cast<Collector*>(user);
    SeenFrame seen = Seen(*frame);
    std::lock_guard lock(self->m_mutex);
    self->m_frames.push_back(std::move(seen));
}

// Reads the end flag and the position from inside the callback, before locking. reached starts at
// -1 so that a failed read shows up as -1 rather than 0.
void Collector::OnEnd(PLAY_HANDLE player, void* user) {
    auto* self = static_cast<Collector*>(user);
    int32_t reached = -1;
    EndReached(player, reached);
    const int64_t position = Int64Attribute(player, PLAY_ATTR_POSITION);
    std::lock_guard lock(self->m_mutex);
    ++self->m_endCalls;
    self->m_endReachedInEnd = reached;
    self->m_positionInEnd = position;
}

namespace {

// Little-endian, low byte first. Put32 likewise emits bits 8i..8i+7 as byte i, so 0x12345678
// becomes 78 56 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

// Writes the magic, version, announced header size and the float's raw bits, then zero-pads to the
// larger of headerSize and MIVR_FILE_HEADER_SIZE, so an announced size beyond the standard one
// gets that many bytes.
std::vector<uint8_t> FileHeader(float frameRate, uint16_t version, uint16_t headerSize) {
    std::vector<uint8_t> out(MIVR_FILE_MAGIC, MIVR_FILE_MAGIC + 4);
    Put16(out, version);
    Put16(out, headerSize);
    Put32(out, std::bit_cast<uint32_t>(frameRate));
    out.resize(std::max<size_t>(headerSize, MIVR_FILE_HEADER_SIZE), 0);
    return out;
}

// announcedSize may differ from payload.size(), which lets a test build a record whose stated
// length disagrees with the bytes that follow. Size, timestamp and flags are fixed.
std::vector<uint8_t> Record(int32_t type, int32_t codec, const std::vector<uint8_t>& payload,
                            uint32_t announcedSize) {
    std::vector<uint8_t> out(MIVR_RECORD_MAGIC, MIVR_RECORD_MAGIC + 4);
    Put32(out, static_cast<uint32_t>(type));
    Put32(out, static_cast<uint32_t>(codec));
    Put16(out, 176);
    Put16(out, 144);
    Put32(out, 40);  // timestamp
    Put32(out, 0);   // byte flag and padding
    Put32(out, 0);   // word flag
    Put32(out, announcedSize);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> Record(int32_t type, int32_t codec, const std::vector<uint8_t>& payload) {
    return Record(type, codec, payload, static_cast<uint32_t>(payload.size()));
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened yields an empty vector, since the iterator starts at end.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each end is the file header size plus, for every record so far, the record header size and its
// payload. With payloads of 10 and 20 bytes the ends are H+R+10 and H+2R+30, where H and R are the
// two header sizes. The last end equals the file size when the file holds nothing else.
std::vector<int64_t> RecordEnds(const recording::Recording& rec) {
    std::vector<int64_t> ends;
    int64_t offset = MIVR_FILE_HEADER_SIZE;
    for (const recording::Frame& frame : rec.frames) {
        offset += MIVR_RECORD_HEADER_SIZE + static_cast<int64_t>(frame.data.size());
        ends.push_back(offset);
    }
    return ends;
}

}  // namespace playtest
