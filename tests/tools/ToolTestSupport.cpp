/*
 * Helpers that run external programs, parse what they print, pick frames out of a recording and
 * look inside H.264 payloads. RunOk turns a nonzero exit into an exception carrying the command
 * and its stderr. The frame lists hold pointers into the recording passed in, so they are valid
 * only while it lives and its frames vector stays unchanged. WriteVideoStream writes the payloads
 * of VideoFrames back to back.
 */
#include "ToolTestSupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "RunCommand.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The encoders' statistics would bury the test log.
[[maybe_unused]] const bool kQuiet = [] {
    // Runs once, during this file's static initialisation, and limits FFmpeg's library logging to
    // errors.
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

}  // namespace

std::string RunOk(const std::vector<std::string>& argv) {
    const kxtest::CommandResult result = kxtest::RunCommand(argv);
    if (result.exitCode != 0) {
        std::string command;
        for (const std::string& arg : argv) {
            command += arg + ' ';
        }
        throw std::runtime_error("failed (" + std::to_string(result.exitCode) + "): " + command + "\n" +
                                 result.err);
    }
    return result.out;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

void WriteVideoStream(const std::filesystem::path& path, const recording::Recording& rec) {
    std::ofstream out(path, std::ios::binary);
    for (const recording::Frame* f : VideoFrames(rec)) {
        out.write(reinterpret_cast<const char*>(f->data.data()),
                  static_cast<std::streamsize>(f->data.size()));
    }
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Skips lines that are empty or hold only spaces, carriage returns or commas. std::stod
        // reads the leading number, so "12.5," gives 12.5, and it throws std::invalid_argument on
        // a line with no number.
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
            // Together with the loop's ++i, this moves i onto the header byte. For
            // {0,0,0,1,0x67,0x42} the match is at i=1 and gives 0x67 & 0x1F = 7. A four-byte start
            // code is found through its last three bytes.
            i += 2;
        }
    }
    return types;
}
