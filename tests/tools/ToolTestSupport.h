// Helpers for the recording writer's tests: running the FFmpeg command-line tools (the independent judges)
// and looking into frames. Folders and frame counts come from kxtestsupport.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/Recording.h"

// Runs a program (argv, no shell) that must succeed and returns its stdout; throws with its stderr if it
// fails, so the test fails with the reason.
std::string RunOk(const std::vector<std::string>& argv);

// The space-separated words of a command-line fragment whose arguments hold no spaces.
std::vector<std::string> Words(const std::string& text);

// The payloads of the recording's video frames back to back: an elementary stream for ffprobe.
void WriteVideoStream(const std::filesystem::path& path, const recording::Recording& rec);

// One number per line of text.
std::vector<double> Numbers(const std::string& text);

std::vector<const recording::Frame*> VideoFrames(const recording::Recording& rec);
std::vector<const recording::Frame*> AudioFrames(const recording::Recording& rec);

// nal_unit_type of each unit of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& data);
