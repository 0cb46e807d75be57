// Helpers for the recording writer's tests: a scratch folder, running the FFmpeg command-line tools (the
// independent judges), and looking into frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/Recording.h"

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout
};

// Runs a shell command; stderr goes to the test log.
CommandResult Run(const std::string& command);

// Runs a command that must succeed and returns its stdout.
std::string RunOk(const std::string& command);

std::string Quote(const std::filesystem::path& path);

// The payloads of the recording's video frames back to back: an elementary stream for ffprobe.
void WriteVideoStream(const std::filesystem::path& path, const recording::Recording& rec);

// The frames that ffprobe decodes from a file, forced to the given input format ("" lets it guess).
int CountDecodedFrames(const std::filesystem::path& path, const std::string& format);

// One number per line of text.
std::vector<double> Numbers(const std::string& text);

std::vector<const recording::Frame*> VideoFrames(const recording::Recording& rec);
std::vector<const recording::Frame*> AudioFrames(const recording::Recording& rec);

// nal_unit_type of each unit of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& data);
