/*
 * Records what a container writer would receive. Each write and each EncodeVideo call is copied
 * under m_mutex and read back as a copy. Tests make one fail by its index, or act at a chosen
 * write through onWrite.
 */
#include "TestConvert.h"

#include <cstring>

TestConvert::TestConvert(const std::filesystem::path& source, const std::filesystem::path& output)
    : CBaseConvert(source.wstring().c_str(), output.wstring().c_str()) {}

TestConvert::~TestConvert() { Close(); }

std::vector<WrittenFrame> TestConvert::Writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

std::vector<EncodeVideoCall> TestConvert::EncodeVideoCalls() const {
    std::lock_guard lock(m_mutex);
    return m_encodeCalls;
}

bool TestConvert::OpenOutput(const wchar_t* /*dstPath*/) {
    ++m_openOutputCalls;
    return openOutputResult;
}

bool TestConvert::WriteAudio(const std::uint8_t* data, int size) { return Record(true, false, data, size); }

bool TestConvert::WriteVideo(const std::uint8_t* data, int size, bool isKey) {
    return Record(false, isKey, data, size);
}

bool TestConvert::Record(bool audio, bool key, const std::uint8_t* data, int size) {
    int index;
    {
        std::lock_guard lock(m_mutex);
        // The index is the list's size before this push, so the first write is 0 and failWriteAt's
        // -1 never matches.
        index = static_cast<int>(m_writes.size());
        m_writes.push_back({audio, key, std::vector<std::uint8_t>(data, data + size)});
    }
    // onWrite runs after the lock is released, so it can call Writes without locking the
    // non-recursive mutex a second time.
    if (onWrite) {
        onWrite(index);
    }
    return index != failWriteAt;
}

int TestConvert::EncodeVideo(std::uint8_t* buf, int bufSize, bool* /*isKey*/, const DecodedFrame* frame) {
    int index;
    {
        std::lock_guard lock(m_mutex);
        index = static_cast<int>(m_encodeCalls.size());
        m_encodeCalls.push_back({buf, bufSize, frame->picture != nullptr, frame->lumaStride});
    }
    // The call is recorded before this check, so a failed encode still shows in EncodeVideoCalls.
    if (index == failEncodeVideoAt) {
        return -1;
    }
    const std::vector<std::uint8_t> bytes = EncodedVideoBytes(frame->frameInfo->timestamp);
    std::memcpy(buf, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

bool TestConvert::OnProbeAudioFrame(const DecodedFrame* /*frame*/) {
    ++m_probeAudioFrames;
    return true;
}

std::vector<std::uint8_t> EncodedVideoBytes(std::int32_t timestamp) {
    std::vector<std::uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i) {
        // Byte i holds bits 8i to 8i+7: timestamp 0x01020304 gives 04 03 02 01, and -1 gives four
        // FF bytes.
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(timestamp) >> (8 * i));
    }
    return bytes;
}
