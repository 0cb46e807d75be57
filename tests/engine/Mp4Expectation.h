// What the MP4 writer must make of a recording, worked out from the recording alone, and the helpers that
// convert a recording the way the window does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "MediaProbe.h"
#include "recording/Recording.h"

// The samples of the recording's audio at 16 kHz, with silence where its clock leaves a gap between two
// audio frames (a lost frame or a clock set forward), as a player hears the track.
std::int64_t ExpectedTrackSamples(const recording::Recording& rec);

// Constructs a CConvertMp4, starts it, polls until the end or a failure, deletes it; returns the last
// progress.
int ConvertToMp4(const std::filesystem::path& source, const std::filesystem::path& output);

// The samples that ffmpeg decodes from the file's audio.
std::int64_t DecodedSamples(const std::filesystem::path& file);

// One MP3 encoder frame at 16 kHz mono, in samples: how far the track's length may be off.
inline constexpr std::int64_t kMp3FrameSamples = 576;

// The MP3 track: its settings, and as many samples as the recording's audio at 16 kHz, to one encoder frame.
void ExpectMp3Track(const std::filesystem::path& file, const kxtest::StreamInfo& s,
                    const recording::Recording& rec);

// Points TMPDIR at a folder of the test's own while it lives, so that the test sees every temporary file.
class ScopedTmpDir {
  public:
    explicit ScopedTmpDir(const std::filesystem::path& folder);
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;
    ~ScopedTmpDir();

  private:
    std::optional<std::string> m_old;
};
