// The recording's frames in the form that a Matroska or MP4 file holds them, to compare with the packets
// that ffprobe reports.
//
// The recording holds H.264 in Annex B form (start codes); both muxers store each unit behind a four-byte
// big-endian length instead. The comparison is made in the stored, length-prefixed form: the expected
// frames are converted here, hashed, and compared with ffprobe's packet hashes of the written file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kxtest {

// Each unit behind a four-byte length, split as libavformat splits: a unit runs from the byte after its
// start code (00 00 01) to the next start code, less one zero byte directly before that start code (the
// leading zero of a four-byte start code); further zero bytes stay with the unit. Bytes before the first
// start code are dropped.
std::vector<std::uint8_t> AnnexBToLengthPrefixed(std::span<const std::uint8_t> annexB);

// "MD5:" and the 32 lower-case hex digits of the bytes' MD5, as ffprobe's -show_data_hash MD5 prints it.
std::string Md5Text(std::span<const std::uint8_t> bytes);

}  // namespace kxtest
