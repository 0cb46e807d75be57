// Recordings made at test time and what a converter should write for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "TestConvert.h"
#include "recording/Recording.h"

// A folder of its own per test, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    std::filesystem::path Write(const char* name, const recording::Recording& rec) const;
    std::filesystem::path operator/(const char* name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// A small pattern recording: few pixels, few frames.
recording::PatternOptions SmallPattern();

// The writes of a copy: every audio and video frame's own bytes, in file order.
std::vector<WrittenFrame> CopiedWrites(const recording::Recording& rec);

// Polls GetProgress until it reports the end (100) or a failure (-1) and returns that.
int WaitForProgressEnd(const CBaseConvert& convert);

// Polls the library itself until every frame has been delivered; for converters that have failed.
void WaitForLibraryEnd(PLAY_HANDLE player);
