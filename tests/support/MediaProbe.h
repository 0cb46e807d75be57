// Reads written media back with the independent ffprobe and ffmpeg programs, never with the libraries that
// wrote them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kxtest {

struct Rational {
    int num = 0;
    int den = 0;
    bool operator==(const Rational&) const = default;
};

// One stream as ffprobe reports it. Fields ffprobe reports as N/A, or not at all for the stream's type, are
// empty.
struct StreamInfo {
    int index = -1;
    std::string codecName;  // "h264", "pcm_alaw", "mp3"
    std::string codecType;  // "video", "audio"
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> sampleRate;
    std::optional<int> channels;
    std::optional<std::int64_t> bitRate;
    Rational timeBase;
    Rational avgFrameRate;
    std::optional<double> duration;  // seconds; Matroska gives none, see durationTag
    std::optional<std::int64_t> nbFrames;
    std::string durationTag;  // Matroska's DURATION tag, "HH:MM:SS.nnnnnnnnn", or empty
    int extradataSize = 0;
    std::string extradataHash;  // "MD5:<32 hex digits>", empty without extradata
};

struct FormatInfo {
    std::string formatName;  // "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2"
    int nbStreams = 0;
    std::optional<double> duration;  // seconds
};

struct PacketInfo {
    int streamIndex = -1;
    std::optional<std::int64_t> pts;  // in the stream's time base
    std::optional<std::int64_t> dts;
    std::optional<double> ptsTime;  // in seconds
    std::optional<double> dtsTime;
    std::optional<std::int64_t> duration;  // in the stream's time base
    std::optional<double> durationTime;
    int size = 0;
    bool key = false;
    std::string hash;  // "MD5:<32 hex digits>" of the packet's bytes as the container holds them
    std::optional<std::int64_t> pos;  // where the packet lies in the file (bytes)
};

// Empty when ffprobe cannot read the file.
std::vector<StreamInfo> ProbeStreams(const std::filesystem::path& path);
std::optional<FormatInfo> ProbeFormat(const std::filesystem::path& path);

// The packets of one stream in file order.
std::vector<PacketInfo> ProbePackets(const std::filesystem::path& path, int streamIndex);

// FFmpeg's program takes a packet stamped more than 30 hours from where the one before it ends for a broken
// timestamp and gives it a time of its own guessing; a recorder's clock jumps by days, up to 2^31 ms. Its
// commands that decode or measure take this for -dts_error_threshold (seconds), so that every packet keeps
// the time the file gives it.
inline constexpr const char* kFfmpegLongestStep = "3000000";

// What `ffmpeg -v error -i path -f null -` reports while decoding every stream, every packet at the time the
// file gives it: empty for a clean file. A failing ffmpeg that prints nothing still gives a text.
std::string DecodeCheck(const std::filesystem::path& path);

// What `ffmpeg -v error -i path -map 0 -c copy -f null -` reports while reading every packet without
// decoding: empty when the container is whole, whatever the packets hold.
std::string DemuxCheck(const std::filesystem::path& path);

// What GStreamer's playbin reports while playing the whole file into fake sinks, as fast as it can: empty
// when it plays to its end within deadlineSeconds, after which it is stopped. GStreamer reads the container
// with demuxers of its own, independent of the libavformat that wrote it.
std::string PlayCheck(const std::filesystem::path& path, int deadlineSeconds = 300);

// The pictures that GStreamer's playbin hands its video sink while playing the whole file as fast as it
// can; -1 when it does not play to its end.
std::int64_t CountPlayedPictures(const std::filesystem::path& path);

// The frames that decoding the stream gives, counted by ffprobe; -1 when it cannot tell. A raw elementary
// stream can name its demuxer in inputFormat ("h264", "m4v"), so that no guess decides what it holds.
std::int64_t CountDecodedFrames(const std::filesystem::path& path, int streamIndex,
                                const std::string& inputFormat = "");

}  // namespace kxtest
