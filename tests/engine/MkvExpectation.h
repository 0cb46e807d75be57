// What a Matroska file converted from a recording must hold, worked out from the recording alone, and the
// helpers that convert a recording the way the window does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/Recording.h"

struct ExpectedPacket {
    std::int64_t pts = 0;  // ms from the file's start
    bool key = false;
    std::string hash;  // MD5 of the bytes as Matroska stores them
};

struct MkvExpectation {
    std::vector<ExpectedPacket> video;  // the recording's video frames from the first key frame on
    std::vector<ExpectedPacket> audio;  // every audio frame, as A-law
    std::int64_t endMs = 0;             // where the last frame ends
    std::int64_t frameMs = 40;          // one frame interval at the header's rate
};

// The file starts at the earliest of the first key frame and the audio frames before it; each packet
// carries its own frame's time from there, 1 ms past the stream's latest time where the clock goes back.
MkvExpectation ExpectMkv(const recording::Recording& rec);

// Constructs a CConvertMkv, starts it, polls until the end or a failure, deletes it; returns the last
// progress.
int ConvertToMkv(const std::filesystem::path& source, const std::filesystem::path& output);

// The packets' pts of one stream, in ascending order.
std::vector<std::int64_t> SortedPts(const std::filesystem::path& file, int stream);
