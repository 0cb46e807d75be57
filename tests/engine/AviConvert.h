// What the AVI converter's tests share: converting the way the window does, and what an AVI converted from
// a recording must hold, worked out from the recording alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recording/Recording.h"

// Constructs a CConvertAvi, starts it, polls until the end or a failure, deletes it; returns the last
// progress.
int ConvertToAvi(const std::filesystem::path& source, const std::filesystem::path& output);

// The MD5 texts (as ffprobe prints them) of the recording's video frames from the first key frame on, in
// file order, as a copy writes them: AVI keeps the Annex B bytes as they are.
std::vector<std::string> CopiedVideoHashes(const recording::Recording& rec);

// The MD5 texts of the recording's audio frames as A-law, every one in file order: its A-law frames as they
// are, its 16-bit PCM frames encoded sample by sample.
std::vector<std::string> AlawAudioHashes(const recording::Recording& rec);

// The pictures that the library decodes from the recording from the first key frame on: every video frame
// with a picture size.
std::size_t DecodedPictures(const recording::Recording& rec);

// The tests make xvidcore's encoder creation fail while this is set (xvid_encore is wrapped at link time).
void FailXvidEncoderCreation(bool fail);
