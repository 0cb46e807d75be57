// Plays written media through GStreamer's own demuxers and decoders (not the libavformat that wrote the
// Matroska files, nor FFmpeg's AVI reader) and keeps what a player would show and play, with its times.
#pragma once

#include <filesystem>
#include <string>

namespace kxtest {

// Plays `file` through `demuxer` ("avidemux", "matroskademux") and GStreamer's decoders, as fast as they go,
// and writes what they give into `record`: a Matroska file of the pictures scaled to 16x16 (uncompressed
// I420) and the sound as 16-bit samples at 8000 Hz, mono, each stream only when asked for and in that
// order. Every buffer keeps the time GStreamer gave it; an identity element with single-segment=true puts
// them on one timeline, so that a segment's start cannot hide an offset between the streams. FFmpeg then
// measures the record without decoding anything of the original. Returns what GStreamer reported when it
// failed, empty when it played the file to its end. Paths must not hold spaces (the pipeline text takes
// them).
std::string RecordGstreamerPlayback(const std::filesystem::path& file, const std::string& demuxer, bool video,
                                    bool audio, const std::filesystem::path& record);

}  // namespace kxtest
