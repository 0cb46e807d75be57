// What the playback library's tests share: an owned player, the frames that the library hands out (copied,
// so they outlive the call), and raw recording bytes for damaged files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MivraSDK.h"
#include "recording/Recording.h"

namespace playtest {

struct PlayerRelease {
    void operator()(void* player) const { Play_Release(player); }
};
using PlayerPtr = std::unique_ptr<void, PlayerRelease>;

// UTF-8 (the system's paths) to the wide strings the library takes.
std::wstring ToWide(const std::string& utf8);

// Play_CreateW with a params record as callers fill it; the result, and the player in out on success.
int CreatePlayer(const std::filesystem::path& path, PlayerPtr& out);

int SetMode(PLAY_HANDLE player, int mode);
int SetState(PLAY_HANDLE player, int state);
int64_t Int64Attribute(PLAY_HANDLE player, int id);  // -1 when the call fails
float FrameRate(PLAY_HANDLE player);
// Play_GetAttribute's result for PLAY_ATTR_END_REACHED, the flag in reached.
int EndReached(PLAY_HANDLE player, int32_t& reached);

// One frame as the library handed it out.
struct SeenFrame {
    int32_t type = 0;
    int32_t codec = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t timestamp = 0;
    uint8_t byteFlag = 0;
    int32_t wordFlag = 0;
    std::vector<uint8_t> data;
    // Decoded records only.
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    std::vector<int16_t> pcm;
    int32_t lumaStride = 0;
    std::vector<uint8_t> picture;  // YV12 of lumaStride x the delivered height
};

SeenFrame Seen(const FrameInfo& info);
SeenFrame Seen(const DecodedFrame& frame);

// The height at which a record's picture is delivered: half-height sizes come line-doubled.
int DeliveredHeight(int width, int height);
size_t Yv12Size(int width, int height);

// Pulls frames in probe mode until a negative result, which it returns; fails the test and returns
// PLAY_E_STATE when no end comes within 20 s.
int ProbeAll(PLAY_HANDLE player, std::vector<SeenFrame>& frames);

// The fields and bytes that a recording's frame was written with, against what the library handed out.
void ExpectSameFrames(const std::vector<recording::Frame>& written, const std::vector<SeenFrame>& seen);

// Collects what playback delivers, from the library's thread.
class Collector {
  public:
    // Registers the callbacks of the mode (stream or decoded) and the end callback with this collector.
    int Register(PLAY_HANDLE player, int mode);
    // Waits until END_REACHED is non-zero (PLAY_OK) or its read fails (that result). Polls, since a failed
    // playback calls nothing; gives up after 20 s (under the case's limit) so a broken library cannot hang
    // the test and the test says why.
    static int WaitForEnd(PLAY_HANDLE player);

    std::vector<SeenFrame> Frames();
    int EndCalls();
    // END_REACHED's flag and POSITION as the end callback saw them.
    int32_t EndReachedInEndCallback();
    int64_t PositionInEndCallback();

  private:
    static void OnStream(PLAY_HANDLE player, const FrameInfo* frame, void* user);
    static void OnDecoded(PLAY_HANDLE player, const DecodedFrame* frame, void* user);
    static void OnEnd(PLAY_HANDLE player, void* user);

    std::mutex m_mutex;
    // Written by the library's thread, read by the test; under m_mutex.
    std::vector<SeenFrame> m_frames;
    int m_endCalls = 0;
    int32_t m_endReachedInEnd = -1;
    int64_t m_positionInEnd = -1;
};

// Raw recording bytes, for files that the writer refuses to make.
std::vector<uint8_t> FileHeader(float frameRate = 25.0f, uint16_t version = 1, uint16_t headerSize = 32);
std::vector<uint8_t> Record(int32_t type, int32_t codec, const std::vector<uint8_t>& payload,
                            uint32_t announcedSize);
std::vector<uint8_t> Record(int32_t type, int32_t codec, const std::vector<uint8_t>& payload);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// The file offsets just after each record of a recording written by WriteRecording.
std::vector<int64_t> RecordEnds(const recording::Recording& rec);

}  // namespace playtest
