// What the AVI converter's tests share: converting the way the window does, and what an AVI converted from
// a recording must hold, worked out from the recording alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "RiffTree.h"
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

// The stream headers and formats, as the file holds them.
struct AviHeaders {
    const kxtest::RiffNode* videoStrh = nullptr;
    const kxtest::RiffNode* videoStrf = nullptr;
    const kxtest::RiffNode* audioStrh = nullptr;
    const kxtest::RiffNode* audioStrf = nullptr;
};
AviHeaders ReadAviHeaders(const kxtest::RiffFile& file);

// The empty video chunks ('00dc' of size 0) before the first picture.
std::uint32_t LeadingEmptyPictures(const kxtest::RiffFile& file);

// The tests make xvidcore's encoder creation fail while this is set (xvid_encore is wrapped at link time).
void FailXvidEncoderCreation(bool fail);
