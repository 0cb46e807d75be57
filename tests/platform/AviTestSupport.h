// What the AVI writer's tests share: owned file and stream references, the stream headers and formats that
// the converter passes, and writing a recording's frames as the converter writes them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "AviFile.h"
#include "RiffTree.h"
#include "recording/Recording.h"

namespace avitest {

using kxtest::Fourcc;
using kxtest::ReadRiffFile;
using kxtest::RiffFile;
using kxtest::RiffNode;
using kxtest::U16;
using kxtest::U32;
using kxtest::U64;

struct FileRelease {
    void operator()(PAVIFILE file) const { AVIFileRelease(file); }
};
using FilePtr = std::unique_ptr<AviFileObject, FileRelease>;
struct StreamRelease {
    void operator()(PAVISTREAM stream) const { AVIStreamRelease(stream); }
};
using StreamPtr = std::unique_ptr<AviStreamObject, StreamRelease>;

std::wstring Wide(const std::filesystem::path& path);

AVISTREAMINFOW VideoInfo(DWORD rate, int width, int height);
AVISTREAMINFOW AudioInfo();  // A-law, 8000 Hz, mono: scale 2, rate 16000, sample size 1
BITMAPINFOHEADER PictureFormat(int width, int height, DWORD compression);
WAVEFORMATEX AlawFormat();

// An open file with the video stream (H.264 pictures of width x height at 25 fps) and the A-law stream.
struct AviOutput {
    FilePtr file;
    StreamPtr video;
    StreamPtr audio;
};
// Fails the calling test (ASSERT) when a call fails.
void OpenAvi(const std::filesystem::path& path, int width, int height, AviOutput& out);

// The recording's frames in its order: video chunks with their key flags, audio chunks; then released.
void WriteRecordingAvi(const std::filesystem::path& path, const recording::Recording& rec);

// A small H.264 recording with A-law audio.
recording::Recording SmallRecording(double seconds, int audioFrameSamples = 320);

}  // namespace avitest
