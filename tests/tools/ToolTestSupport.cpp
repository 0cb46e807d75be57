#include "ToolTestSupport.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The encoders' statistics would bury the test log.
[[maybe_unused]] const bool kQuiet = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

}  // namespace

ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("kx-tools-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

CommandResult Run(const std::string& command) {
    struct PipeClose {
        void operator()(FILE* f) const { pclose(f); }
    };
    CommandResult result;
    FILE* raw = popen(command.c_str(), "r");
    if (!raw) {
        throw std::runtime_error("cannot run " + command);
    }
    std::unique_ptr<FILE, PipeClose> pipe(raw);
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe.release());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string RunOk(const std::string& command) {
    CommandResult result = Run(command);
    if (result.exitCode != 0) {
        throw std::runtime_error("failed (" + std::to_string(result.exitCode) + "): " + command);
    }
    return result.output;
}

std::string Quote(const std::filesystem::path& path) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "'" + string at -O3.
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

void WriteVideoStream(const std::filesystem::path& path, const recording::Recording& rec) {
    std::ofstream out(path, std::ios::binary);
    for (const recording::Frame* f : VideoFrames(rec)) {
        out.write(reinterpret_cast<const char*>(f->data.data()),
                  static_cast<std::streamsize>(f->data.size()));
    }
}

int CountDecodedFrames(const std::filesystem::path& path, const std::string& format) {
    const std::string forced = format.empty() ? "" : " -f " + format;
    const std::string out = RunOk("ffprobe -v error" + forced +
                                  " -select_streams v:0 -count_frames -show_entries stream=nb_read_frames"
                                  " -of csv=p=0 " +
                                  Quote(path));
    return std::stoi(out);
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.find_first_not_of(" \r,") != std::string::npos) {
            numbers.push_back(std::stod(line));
        }
    }
    return numbers;
}

std::vector<const recording::Frame*> VideoFrames(const recording::Recording& rec) {
    std::vector<const recording::Frame*> frames;
    for (const recording::Frame& f : rec.frames) {
        if (f.isVideo()) {
            frames.push_back(&f);
        }
    }
    return frames;
}

std::vector<const recording::Frame*> AudioFrames(const recording::Recording& rec) {
    std::vector<const recording::Frame*> frames;
    for (const recording::Frame& f : rec.frames) {
        if (f.type == 1) {
            frames.push_back(&f);
        }
    }
    return frames;
}

std::vector<int> NalTypes(const std::vector<uint8_t>& data) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            types.push_back(data[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}
