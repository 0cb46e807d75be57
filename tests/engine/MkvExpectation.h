// What a Matroska file converted from a pattern recording must hold, worked out from the recording's content
// (each frame's place in its stream, the pattern's known intervals, what was done to its clock), and the
// helpers that convert a recording the way the window does and measure a file's pictures and sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MediaProbe.h"
#include "recording/Recording.h"

struct ExpectedPacket {
    std::int64_t pts = 0;  // ms from the file's start
    bool key = false;
    std::string hash;  // MD5 of the bytes as Matroska stores them
};

struct MkvExpectation {
    std::vector<ExpectedPacket> video;  // the recording's video frames from the first key frame on
    std::vector<ExpectedPacket> audio;  // every audio frame, as A-law
    std::int64_t endMs = 0;             // where the last frame ends
    std::int64_t frameMs = 40;          // one picture interval of the pattern
    // With flash and beep: the times in the file of the white pictures for every whole second that the video
    // covers, and of the beeps' onsets for every whole second but the first that the audio covers (the first
    // has no silence before it to be told by); by the second of the recording.
    std::vector<std::pair<int, double>> flashes;
    std::vector<std::pair<int, double>> beeps;
};

// A jump of the recorder's clock, as recording::InsertGap makes it: every frame from atSeconds after the
// first frame's timestamp on is stamped ms later (earlier for ms below 0).
struct ClockJump {
    int ms = 0;
    double atSeconds = 0;
};

// The pattern of `opt` with its clock jump made and then `edit` applied: the recording a table row stands
// for.
recording::Recording MakeEdited(const recording::PatternOptions& opt, ClockJump jump = {},
                                const std::function<void(recording::Recording&)>& edit = {});

// The file holds every frame at the time it was recorded, counted from the earliest frame kept (audio from
// the first, video from the first key frame); a clock that jumped forward leaves its gap, one that went back
// leaves nothing. `rec` is the pattern of `opt`, edited by `jump` and perhaps cut at its start
// (recording::StartWithNonKeyFrames) or stripped of key frames: its frames are the pattern's last ones.
MkvExpectation ExpectMkv(const recording::PatternOptions& opt, const recording::Recording& rec,
                         ClockJump jump = {});

// Constructs a CConvertMkv, starts it, polls until the end or a failure, deletes it; returns the last
// progress.
int ConvertToMkv(const std::filesystem::path& source, const std::filesystem::path& output);

// The packets' pts of one stream, in ascending order.
std::vector<std::int64_t> SortedPts(const std::filesystem::path& file, int stream);
std::vector<std::int64_t> PtsOf(const std::vector<ExpectedPacket>& packets);
// The pictures' times (stream 0) in display order, in ms on the file's timeline: for containers whose time
// base is not the ms.
std::vector<std::int64_t> SortedVideoMs(const std::filesystem::path& file);

// Measured by ffmpeg in the file (ms): when the white pictures begin, from the decoded pictures' luma, and
// when sound begins after a silence, from its silence detection on the decoded audio stream. ffmpeg prints
// six significant digits, to the ms below 1000 s: times far beyond are measured from `originS`, a whole
// second near them, and are to the ms only there.
std::vector<double> FlashTimes(const std::filesystem::path& file, std::int64_t originS = 0);
std::vector<double> BeepTimes(const std::filesystem::path& file, int audioStream, std::int64_t originS = 0);

// The file's white pictures and beeps, measured as above (from origins near the expected times), are those
// of the expectation, in order, each at its expected time; and each second's picture is within one picture
// interval of its beep.
void ExpectFlashesAndBeeps(const std::filesystem::path& file, int audioStream, const MkvExpectation& expect);

// The stream is the recording's sound as A-law: 8 kHz, one channel.
void ExpectAlawStream(const kxtest::StreamInfo& s);

// The video packets (stream 0) are the recording's frames, byte for byte, key frames as such, each at its
// frame's time (in ms on the file's timeline).
void ExpectVideoPackets(const std::filesystem::path& file, const MkvExpectation& expect);

// The audio packets are the recording's A-law frames (or its PCM encoded to A-law), each at its own time.
void ExpectAudio(const std::filesystem::path& file, int stream, const MkvExpectation& expect);

// The file lasts until its last frame ends, to one picture interval.
void ExpectDuration(const std::filesystem::path& file, const MkvExpectation& expect);

// A conversion ended early: the file holds the start of the recording's pictures, fewer than all, each
// decodable, without a hole (their times in ms on the file's timeline, in display order).
void ExpectStartOfPictures(const std::filesystem::path& file, const MkvExpectation& expect);

// Every picture once, at its time (in display order, in ms); a copy's pictures byte for byte too.
void ExpectEveryPictureOnce(const std::filesystem::path& file, const MkvExpectation& expect, bool copied);
