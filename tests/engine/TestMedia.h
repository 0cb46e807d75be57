// Recordings made at test time and what a converter should write for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "TestConvert.h"
#include "recording/Recording.h"

// Writes the recording to path and gives path back, so that a test names its source where it makes it.
std::filesystem::path WriteRecordingAt(const std::filesystem::path& path, const recording::Recording& rec);

// The options with one edit applied, so that a table row states how it differs from the plain pattern.
template <typename Edit>
recording::PatternOptions With(recording::PatternOptions opt, Edit edit) {
    edit(opt);
    return opt;
}

// The recording with bytes in the middle of its records overwritten.
void WriteDamagedRecording(const std::filesystem::path& path, const recording::Recording& rec);

// The descriptors this process has open, to show that a failed conversion leaves none behind.
int OpenDescriptors();

// The recording with a filler unit of `bytes` appended to each picture, which decoders skip: large files of
// few, simple pictures.
recording::Recording WithFiller(recording::Recording rec, std::size_t bytes);

// A small pattern recording: few pixels, few frames.
recording::PatternOptions SmallPattern();
// 176x144, a key frame every 10 pictures: the recording most writer tests start from.
recording::PatternOptions QcifPattern(double seconds,
                                      int videoCodec = recording::PatternOptions{}.videoCodec);

// The writes of a copy: every audio and video frame's own bytes, in file order.
std::vector<WrittenFrame> CopiedWrites(const recording::Recording& rec);

// Polls GetProgress until it reports the end (100) or a failure (-1) and returns that.
int WaitForProgressEnd(const CBaseConvert& convert);

// Polls the library itself until every frame has been delivered; for converters that have failed.
void WaitForLibraryEnd(PLAY_HANDLE player);
