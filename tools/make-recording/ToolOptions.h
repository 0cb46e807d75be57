// The command line of make-recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recording/Edits.h"
#include "recording/Recording.h"

// Parameters of recording::ChangePictureSize; atSeconds is measured from the first frame's
// timestamp of the recording as it stands when main applies the change.
struct SizeChange {
    int width = 0;
    int height = 0;
    double atSeconds = 0;
};

// Parameters of recording::InsertGap; ms is passed as gapMs, where a negative value moves the
// later timestamps back.
struct Gap {
    int ms = 0;
    double atSeconds = 0;
};

struct Lost {
    recording::LostFrames kind = recording::LostFrames::Audio;
    double fromSeconds = 0;
    double toSeconds = 0;
};

struct Jitter {
    int maxMs = 0;
    uint32_t seed = 0;
};

// Parameters of recording::StampBeforePredecessor: picture counts video frames only, from 0, and
// ms must be at least 1.
struct StampBack {
    size_t picture = 0;
    int ms = 0;
};

// main applies each optional edit only when it is set, and always in its own fixed order, not in
// the order the options appear on the command line.
struct ToolOptions {
    bool help = false;
    std::optional<std::filesystem::path> media;  // --from; otherwise a pattern
    std::filesystem::path output;
    recording::PatternOptions pattern;
    recording::MediaOptions fromMedia;
    int leadVideoFrames = 0;
    std::optional<double> stampScale;
    std::optional<Gap> gap;
    std::optional<Jitter> jitter;
    std::optional<StampBack> stampBack;
    std::optional<Lost> lost;
    std::optional<SizeChange> sizeChange;
    bool type6Frame = false;
    bool audioLast = false;
    // Bytes cut off the written file after writing; 0 leaves the file whole.
    uint64_t cutTail = 0;
};

// Throws std::invalid_argument with a message for the user when the command line is wrong.
ToolOptions ParseToolOptions(const std::vector<std::string>& args);

std::string HelpText();
