#include "MediaProbe.h"

#include <charconv>
#include <cstdlib>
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

std::string Text(const Fields& f, const std::string& key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

std::optional<std::int64_t> Integer(const Fields& f, const std::string& key) {
    const std::string s = Text(f, key);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;  // N/A or missing
    }
    return value;
}

std::optional<int> SmallInteger(const Fields& f, const std::string& key) {
    const auto value = Integer(f, key);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

std::optional<double> Real(const Fields& f, const std::string& key) {
    const std::string s = Text(f, key);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) {
        return std::nullopt;
    }
    return value;
}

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

std::string Probe(const std::vector<std::string>& options, const std::filesystem::path& path) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "compact=p=1:nk=0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-i");
    argv.push_back("file:" + path.string());  // a colon in the name must not read as a protocol
    return RunCommand(argv).out;
}

}  // namespace

std::vector<StreamInfo> ProbeStreams(const std::filesystem::path& path) {
    const std::string text =
        Probe({"-show_data_hash", "MD5", "-show_entries",
               "stream=index,codec_name,codec_type,width,height,sample_rate,channels,bit_rate,time_base,"
               "avg_frame_rate,duration,nb_frames,extradata_size,extradata_hash:stream_tags=DURATION"},
              path);
    std::vector<StreamInfo> streams;
    for (const Fields& f : Sections(text, "stream")) {
        StreamInfo s;
        s.index = SmallInteger(f, "index").value_or(-1);
        s.codecName = Text(f, "codec_name");
        s.codecType = Text(f, "codec_type");
        s.width = SmallInteger(f, "width");
        s.height = SmallInteger(f, "height");
        s.sampleRate = SmallInteger(f, "sample_rate");
        s.channels = SmallInteger(f, "channels");
        s.bitRate = Integer(f, "bit_rate");
        s.timeBase = Ratio(f, "time_base");
        s.avgFrameRate = Ratio(f, "avg_frame_rate");
        s.duration = Real(f, "duration");
        s.nbFrames = Integer(f, "nb_frames");
        s.durationTag = Text(f, "tag:DURATION");
        s.extradataSize = SmallInteger(f, "extradata_size").value_or(0);
        s.extradataHash = Text(f, "extradata_hash");
        streams.push_back(std::move(s));
    }
    return streams;
}

std::optional<FormatInfo> ProbeFormat(const std::filesystem::path& path) {
    const auto sections =
        Sections(Probe({"-show_entries", "format=format_name,nb_streams,duration"}, path), "format");
    if (sections.empty()) {
        return std::nullopt;
    }
    const Fields& f = sections.front();
    return FormatInfo{Text(f, "format_name"), SmallInteger(f, "nb_streams").value_or(0), Real(f, "duration")};
}

std::vector<PacketInfo> ProbePackets(const std::filesystem::path& path, int streamIndex) {
    const std::string text =
        Probe({"-select_streams", std::to_string(streamIndex), "-show_data_hash", "MD5", "-show_entries",
               "packet=stream_index,pts,pts_time,dts,dts_time,duration,duration_time,size,flags,data_hash"},
              path);
    std::vector<PacketInfo> packets;
    for (const Fields& f : Sections(text, "packet")) {
        PacketInfo p;
        p.streamIndex = SmallInteger(f, "stream_index").value_or(-1);
        p.pts = Integer(f, "pts");
        p.dts = Integer(f, "dts");
        p.ptsTime = Real(f, "pts_time");
        p.dtsTime = Real(f, "dts_time");
        p.duration = Integer(f, "duration");
        p.durationTime = Real(f, "duration_time");
        p.size = SmallInteger(f, "size").value_or(0);
        p.key = Text(f, "flags").starts_with('K');
        p.hash = Text(f, "data_hash");
        packets.push_back(std::move(p));
    }
    return packets;
}

std::string DecodeCheck(const std::filesystem::path& path) {
    const CommandResult r =
        RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path.string(), "-f", "null", "-"});
    if (r.exitCode != 0 && r.err.empty()) {
        return "ffmpeg ended with exit code " + std::to_string(r.exitCode);
    }
    return r.err;
}

std::int64_t CountDecodedFrames(const std::filesystem::path& path, int streamIndex) {
    const auto sections = Sections(Probe({"-count_frames", "-select_streams", std::to_string(streamIndex),
                                          "-show_entries", "stream=nb_read_frames"},
                                         path),
                                   "stream");
    if (sections.size() != 1) {
        return -1;
    }
    return Integer(sections.front(), "nb_read_frames").value_or(-1);
}

}  // namespace kxtest
