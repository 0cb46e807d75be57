/*
 * Finds where a converted file's flashes and beeps land by running ffmpeg with -copyts so the
 * file's own times are kept. DecodedAudio pipes raw mono samples that BeepTimesMs scans for loud
 * onsets; FlashTimesMs parses showinfo's stderr for each picture's time and brightness.
 */
#include "SyncSignals.h"

#include <cmath>
#include <cstring>
#include <regex>
#include <string>

#include "RunCommand.h"

std::vector<std::int16_t> DecodedAudio(const std::filesystem::path& file) {
    // -copyts keeps the file's own times; aresample pads the start so that the first sample is time 0.
    const kxtest::CommandResult run =
        kxtest::RunCommand({"ffmpeg", "-v", "error", "-copyts", "-i", "file:" + file.string(), "-map",
                            "0:a:0", "-af", "aresample=async=1:first_pts=0", "-ac", "1", "-f", "s16le", "-"});
    // Two bytes per sample; an odd trailing byte is dropped.
    std::vector<std::int16_t> samples(run.out.size() / 2);
    std::memcpy(samples.data(), run.out.data(), samples.size() * 2);
    return samples;
}

std::vector<double> FlashTimesMs(const std::filesystem::path& file) {
    const kxtest::CommandResult run =
        kxtest::RunCommand({"ffmpeg", "-hide_banner", "-nostats", "-copyts", "-i", "file:" + file.string(),
                            "-map", "0:v:0", "-vf", "showinfo", "-f", "null", "-"});
    static const std::regex line(R"(pts_time:(-?[0-9.]+).*mean:\[([0-9]+) )");
    std::vector<double> times;
    bool white = false;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), line), end; it != end; ++it) {
        // A picture is white when its first plane's mean exceeds 200; only dark-to-white steps are
        // kept, so a flash lasting several pictures gives one time.
        const bool now = std::stoi((*it)[2]) > 200;
        if (now && !white) {
            times.push_back(std::stod((*it)[1]) * 1000.0);
        }
        white = now;
    }
    return times;
}

std::vector<double> BeepTimesMs(const std::filesystem::path& file, int sampleRate) {
    const std::vector<std::int16_t> samples = DecodedAudio(file);
    std::vector<double> times;
    // A beep starts after a quiet stretch of 50 ms.
    const int quietSamples = sampleRate / 20;
    // Starting above the threshold lets a beep at sample 0 count. At 8000 Hz, quietSamples is 400,
    // and a loud sample 8000 after silence records 1000 ms.
    int quiet = quietSamples + 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 2000) {
            if (quiet > quietSamples) {
                times.push_back(static_cast<double>(i) * 1000.0 / sampleRate);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return times;
}
