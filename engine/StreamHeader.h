// Where the parameter-set header at the start of a key frame's data ends.
#pragma once

#include <cstdint>

// The length of the header at the start of an H.264 key frame in Annex B form: the offset of the first
// start code, after the first sequence parameter set, that opens a unit other than a sequence or picture
// parameter set or an access unit delimiter, moved back over the zero bytes in front of it. 0 when no such
// start code follows a sequence parameter set, for a negative size and for any codec id but
// AV_CODEC_ID_H264 of the FFmpeg built against (27 in libavcodec 59; it was 28 in libavcodec 55).
// Never reads data[size] or beyond.
int FindStreamHeaderEnd(const std::uint8_t* data, int size, int codecId);
