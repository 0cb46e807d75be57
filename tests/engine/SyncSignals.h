// The flashes and beeps of a flash-and-beep recording as a converted file plays them, read with ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The first audio stream decoded to 16-bit mono at its own rate, placed on the file's timeline: sample i
// plays at i / rate seconds, silence standing in for the time before the stream starts.
std::vector<std::int16_t> DecodedAudio(const std::filesystem::path& file);

// Start times in ms of the white pictures of the first video stream, on the file's timeline.
std::vector<double> FlashTimesMs(const std::filesystem::path& file);

// Onset times in ms of the beeps of the first audio stream, on the file's timeline.
std::vector<double> BeepTimesMs(const std::filesystem::path& file, int sampleRate);
