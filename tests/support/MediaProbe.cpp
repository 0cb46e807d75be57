/*
 * Runs ffprobe, ffmpeg and gst-launch-1.0 through RunCommand and turns their text output into
 * typed results. ffprobe is always asked for compact output that starts each line with its section
 * name. Sections splits that output into key/value maps, the small parsers read typed fields out
 * of the maps, and ProbeEach pairs one section name with StreamFrom, PacketFrom or FormatFrom. The
 * ffmpeg and GStreamer checks return error text, where empty means success, while the counters
 * return -1 when the run or its output fails.
 */
#include "MediaProbe.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "RunCommand.h"

namespace kxtest {
namespace {

// One section of ffprobe's compact output with the section name printed first
// ("stream|index=0|codec_name=h264|..."): its keys and values. ffprobe chooses the order of the keys.
using Fields = std::map<std::string, std::string>;

// The sections of the given name. The values asked for here hold no '|' and no line break, so a plain split
// is exact.
std::vector<Fields> Sections(const std::string& text, const std::string& section) {
    // A line is kept only when its first '|' field is exactly the section name. A part without '='
    // is skipped, and a repeated key keeps its last value.
    std::vector<Fields> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream parts(line);
        std::string part;
        if (!std::getline(parts, part, '|') || part != section) {
            continue;
        }
        Fields fields;
        while (std::getline(parts, part, '|')) {
            const auto eq = part.find('=');
            if (eq != std::string::npos) {
                fields[part.substr(0, eq)] = part.substr(eq + 1);
            }
        }
        result.push_back(std::move(fields));
    }
    return result;
}

// A missing key gives an empty string, which every parser below treats as absent.
std::string Text(const Fields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

std::optional<std::int64_t> Integer(const Fields& f, const std::string& key) {
    const std::string s = Text(f, key);
    std::int64_t value = 0;
    // from_chars must consume the whole text: "N/A" fails outright and "12.5" stops at the dot, so
    // both give nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;  // N/A or missing
    }
    return value;
}

std::optional<int> SmallInteger(const Fields& f, const std::string& key) {
    const auto value = Integer(f, key);
    // The 64-bit value is narrowed to int by a plain static_cast.
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

std::optional<double> Real(const Fields& f, const std::string& key) {
    const std::string s = Text(f, key);
    char* end = nullptr;
    // "N/A" converts nothing, which leaves end at the start. The separate empty test is needed
    // because on an empty string the start and the end are the same pointer.
    const double value = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// A part that fails to parse keeps its 0, so "25/1" gives {25, 1}, while "N/A" or text without a
// '/' gives {0, 0}.
Rational Ratio(const Fields& f, const std::string& key) {
    Rational r;
    const std::string s = Text(f, key);
    const auto slash = s.find('/');
    if (slash != std::string::npos) {
        std::from_chars(s.data(), s.data() + slash, r.num);
        std::from_chars(s.data() + slash + 1, s.data() + s.size(), r.den);
    }
    return r;
}

// Only stdout is used; the exit status and stderr are dropped, so a file ffprobe cannot read comes
// back as text with no sections.
std::string Probe(const std::vector<std::string>& options, const std::filesystem::path& path) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "compact=p=1:nk=0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-i");
    argv.push_back("file:" + path.string());  // a colon in the name must not read as a protocol
    return RunCommand(argv).out;
}

// Every field named, so that a field added to the struct and not read here fails the build
// (-Wmissing-field-initializers).
StreamInfo StreamFrom(const Fields& f) {
    // A missing index becomes -1 and a missing extradata_size becomes 0, since those fields are
    // not optional. The stream_tags=DURATION entry arrives under the key tag:DURATION.
    return StreamInfo{
        .index = SmallInteger(f, "index").value_or(-1),
        .codecName = Text(f, "codec_name"),
        .codecType = Text(f, "codec_type"),
        .width = SmallInteger(f, "width"),
        .height = SmallInteger(f, "height"),
        .sampleRate = SmallInteger(f, "sample_rate"),
        .channels = SmallInteger(f, "channels"),
        .bitRate = Integer(f, "bit_rate"),
        .timeBase = Ratio(f, "time_base"),
        .avgFrameRate = Ratio(f, "avg_frame_rate"),
        .duration = Real(f, "duration"),
        .nbFrames = Integer(f, "nb_frames"),
        .durationTag = Text(f, "tag:DURATION"),
        .extradataSize = SmallInteger(f, "extradata_size").value_or(0),
        .extradataHash = Text(f, "extradata_hash"),
    };
}

PacketInfo PacketFrom(const Fields& f) {
    // key reads only the first character of flags, which is K for a keyframe.
    return PacketInfo{
        .streamIndex = SmallInteger(f, "stream_index").value_or(-1),
        .pts = Integer(f, "pts"),
        .dts = Integer(f, "dts"),
        .ptsTime = Real(f, "pts_time"),
        .dtsTime = Real(f, "dts_time"),
        .duration = Integer(f, "duration"),
        .durationTime = Real(f, "duration_time"),
        .size = SmallInteger(f, "size").value_or(0),
        .key = Text(f, "flags").starts_with('K'),
        .hash = Text(f, "data_hash"),
        .pos = Integer(f, "pos"),
    };
}

FormatInfo FormatFrom(const Fields& f) {
    return FormatInfo{
        .formatName = Text(f, "format_name"),
        .nbStreams = SmallInteger(f, "nb_streams").value_or(0),
        .duration = Real(f, "duration"),
    };
}

// One Info for each section of the given name that ffprobe prints for the options.
template <class Info>
std::vector<Info> ProbeEach(const std::vector<std::string>& options, const std::filesystem::path& path,
                            const std::string& section, Info (*from)(const Fields&)) {
    std::vector<Info> result;
    for (const Fields& f : Sections(Probe(options, path), section)) {
        result.push_back(from(f));
    }
    return result;
}

}  // namespace

std::vector<StreamInfo> ProbeStreams(const std::filesystem::path& path) {
    // -show_data_hash MD5 is what makes ffprobe print extradata_hash.
    return ProbeEach(
        {"-show_data_hash", "MD5", "-show_entries",
         "stream=index,codec_name,codec_type,width,height,sample_rate,channels,bit_rate,time_base,"
         "avg_frame_rate,duration,nb_frames,extradata_size,extradata_hash:stream_tags=DURATION"},
        path, "stream", StreamFrom);
}

std::optional<FormatInfo> ProbeFormat(const std::filesystem::path& path) {
    const auto formats =
        ProbeEach({"-show_entries", "format=format_name,nb_streams,duration"}, path, "format", FormatFrom);
    // No format section means ffprobe printed nothing usable; when there are several, only the
    // first is used.
    if (formats.empty()) {
        return std::nullopt;
    }
    return formats.front();
}

std::vector<PacketInfo> ProbePackets(const std::filesystem::path& path, int streamIndex) {
    // -select_streams limits the output to one stream, so every packet returned belongs to
    // streamIndex, in the order ffprobe prints them.
    return ProbeEach(
        {"-select_streams", std::to_string(streamIndex), "-show_data_hash", "MD5", "-show_entries",
         "packet=stream_index,pts,pts_time,dts,dts_time,duration,duration_time,size,flags,data_hash,pos"},
        path, "packet", PacketFrom);
}

namespace {

std::string FfmpegErrors(const std::vector<std::string>& argv) {
    const CommandResult r = RunCommand(argv);
    // A non-zero exit with nothing on stderr would read as success, so it gets a text of its own.
    // A zero exit that still printed errors returns them.
    if (r.exitCode != 0 && r.err.empty()) {
        return "ffmpeg ended with exit code " + std::to_string(r.exitCode);
    }
    return r.err;
}

}  // namespace

std::string DecodeCheck(const std::filesystem::path& path) {
    return FfmpegErrors({"ffmpeg", "-nostdin", "-v", "error", "-dts_error_threshold", kFfmpegLongestStep,
                         "-i", "file:" + path.string(), "-f", "null", "-"});
}

std::string DemuxCheck(const std::filesystem::path& path) {
    return FfmpegErrors({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path.string(), "-map", "0",
                         "-c", "copy", "-f", "null", "-"});
}

namespace {

// A file URI: every byte but the unreserved ones and '/' percent-encoded.
std::string FileUri(const std::filesystem::path& path) {
    std::string uri = "file://";
    static const char hex[] = "0123456789ABCDEF";
    // The path is made absolute because a file URI carries a full path. Bytes are taken as
    // unsigned char, so c >> 4 stays within 0..15 for UTF-8 bytes above 0x7F and isalnum gets a
    // valid argument. A space becomes %20.
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        if (std::isalnum(c) != 0 || std::strchr("/-._~", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += {'%', hex[c >> 4], hex[c & 0x0F]};
        }
    }
    return uri;
}

}  // namespace

std::int64_t CountPlayedPictures(const std::filesystem::path& path) {
    // -v reports each buffer that the named video sink takes, as a "chain" message of its own.
    const CommandResult r = RunCommand({"gst-launch-1.0", "-v", "playbin", "uri=" + FileUri(path),
                                        "video-sink=fakesink sync=false silent=false name=pictures",
                                        "audio-sink=fakesink sync=false"});
    if (r.exitCode != 0) {
        return -1;
    }
    std::int64_t pictures = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // One matching line stands for one buffer taken by the video sink.
        pictures += line.find(":pictures: last-message = chain") != std::string::npos ? 1 : 0;
    }
    return pictures;
}

std::string PlayCheck(const std::filesystem::path& path, int deadlineSeconds) {
    const CommandResult r = RunCommand({"timeout", "-k", "10", std::to_string(deadlineSeconds),
                                        "gst-launch-1.0", "-q", "playbin", "uri=" + FileUri(path),
                                        "video-sink=fakesink sync=false", "audio-sink=fakesink sync=false"});
    // timeout's own status for a program it had to stop (killed 10 s later when it ignores the stop).
    constexpr int kTimedOut = 124;
    if (r.exitCode == kTimedOut) {
        return "gst-launch-1.0 did not end within " + std::to_string(deadlineSeconds) + " s";
    }
    if (r.exitCode != 0) {
        return "gst-launch-1.0 ended with exit code " + std::to_string(r.exitCode) + ": " + r.out + r.err;
    }
    // An exit code of 0 still returns stderr, so anything GStreamer wrote there makes the result
    // non-empty for callers that expect empty.
    return r.err;
}

std::int64_t CountDecodedFrames(const std::filesystem::path& path, int streamIndex,
                                const std::string& inputFormat) {
    std::vector<std::string> options;
    if (!inputFormat.empty()) {
        options = {"-f", inputFormat};
    }
    // -count_frames makes ffprobe decode the stream to fill nb_read_frames.
    options.insert(options.end(), {"-count_frames", "-select_streams", std::to_string(streamIndex),
                                   "-show_entries", "stream=nb_read_frames"});
    const auto sections = Sections(Probe(options, path), "stream");
    // Anything other than exactly one stream section, such as an unreadable file or an index with
    // no stream, gives -1.
    if (sections.size() != 1) {
        return -1;
    }
    // nb_read_frames given as N/A or left out also gives -1.
    return Integer(sections.front(), "nb_read_frames").value_or(-1);
}

}  // namespace kxtest
