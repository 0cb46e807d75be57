/*
 * Builds the stream headers and formats for an H.264 video stream and an A-law audio stream, and
 * opens an AVI file with both through the AVIFile-style C interface. OpenAvi stores each handle in
 * an AviOutput as soon as it exists, and the unique_ptr deleters release file and streams when
 * that output goes out of scope. WriteRecordingAvi takes the picture size from the first video
 * frame, opens the file, then writes each frame to its own stream at consecutive positions,
 * flagging type 2 pictures as key frames. The file is released when the function returns.
 */
#include "AviTestSupport.h"

#include <gtest/gtest.h>

namespace avitest {

std::wstring Wide(const std::filesystem::path& path) {
    // The test paths are ASCII.
    const std::string s = path.string();
    // Widens byte by byte, each char becoming one wchar_t, which is right only for ASCII paths.
    return std::wstring(s.begin(), s.end());
}

AVISTREAMINFOW VideoInfo(DWORD rate, int width, int height) {
    AVISTREAMINFOW info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = mmioFOURCC('X', 'V', 'I', 'D');
    // The frame rate is dwRate / dwScale: OpenAvi passes 2500, giving 2500 / 100 = 25 fps.
    info.dwScale = 100;
    info.dwRate = rate;
    info.dwQuality = 10000;
    info.rcFrame = {0, 0, width, height};
    return info;
}

AVISTREAMINFOW AudioInfo() {
    AVISTREAMINFOW info{};
    info.fccType = streamtypeAUDIO;
    // 16000 / 2 = 8000 units a second, and with a sample size of 1 each unit is one byte of 8 kHz
    // mono A-law.
    info.dwScale = 2;
    info.dwRate = 16000;
    info.dwQuality = 0xFFFFFFFFu;
    info.dwSampleSize = 1;
    return info;
}

BITMAPINFOHEADER PictureFormat(int width, int height, DWORD compression) {
    BITMAPINFOHEADER f{};
    f.biSize = sizeof f;
    f.biWidth = width;
    f.biHeight = height;
    f.biPlanes = 1;
    // 12 bits per pixel, so the image size is w*h*3/2: 176x144 gives 38016 bytes.
    f.biBitCount = 12;
    f.biCompression = compression;
    f.biSizeImage = static_cast<DWORD>(width * height * 3 / 2);
    return f;
}

WAVEFORMATEX AlawFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_ALAW;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 8000;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return f;
}

// An ASSERT here only returns from this function; handles already stored in out are still released
// by its deleters, and callers must wrap the call in ASSERT_NO_FATAL_FAILURE.
void OpenAvi(const std::filesystem::path& path, int width, int height, AviOutput& out) {
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenW(&file, Wide(path).c_str(), OF_WRITE | OF_SHARE_DENY_WRITE | OF_CREATE, nullptr),
              AVIERR_OK);
    out.file.reset(file);
    PAVISTREAM stream = nullptr;
    const AVISTREAMINFOW video = VideoInfo(2500, width, height);
    // stream is reused for the audio stream once the video one has been handed to out.video.
    ASSERT_EQ(AVIFileCreateStreamW(file, &stream, &video), AVIERR_OK);
    out.video.reset(stream);
    BITMAPINFOHEADER picture = PictureFormat(width, height, mmioFOURCC('H', '2', '6', '4'));
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &picture, sizeof picture), AVIERR_OK);
    const AVISTREAMINFOW audio = AudioInfo();
    ASSERT_EQ(AVIFileCreateStreamW(file, &stream, &audio), AVIERR_OK);
    out.audio.reset(stream);
    WAVEFORMATEX alaw = AlawFormat();
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &alaw, sizeof alaw), AVIERR_OK);
}

void WriteRecordingAvi(const std::filesystem::path& path, const recording::Recording& rec) {
    // Stays 0 x 0 when the recording has no video frame.
    int width = 0, height = 0;
    for (const recording::Frame& f : rec.frames) {
        if (f.isVideo()) {
            width = f.width;
            height = f.height;
            break;
        }
    }
    AviOutput out;
    ASSERT_NO_FATAL_FAILURE(OpenAvi(path, width, height, out));
    LONG videoPos = 0, audioPos = 0;
    for (const recording::Frame& f : rec.frames) {
        const LONG size = static_cast<LONG>(f.data.size());
        if (f.isVideo()) {
            // Each stream counts its own positions from 0, so video and audio positions advance
            // independently.
            const DWORD flags = f.type == 2 ? AVIIF_KEYFRAME : 0;
            ASSERT_EQ(
                AVIStreamWrite(out.video.get(), videoPos++, 1, f.data.data(), size, flags, nullptr, nullptr),
                AVIERR_OK);
        } else {
            ASSERT_EQ(
                AVIStreamWrite(out.audio.get(), audioPos++, 1, f.data.data(), size, 0, nullptr, nullptr),
                AVIERR_OK);
        }
    }
}

// 176x144 pictures with a key frame every 12. An A-law sample is one byte, so audioFrameSamples is
// also each audio chunk's size in bytes.
recording::Recording SmallRecording(double seconds, int audioFrameSamples) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = seconds;
    opt.gop = 12;
    opt.audioFrameSamples = audioFrameSamples;
    return recording::MakePattern(opt);
}

}  // namespace avitest
