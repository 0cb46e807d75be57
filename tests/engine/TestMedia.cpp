/*
 * Builds recordings for engine tests, writes them whole or damaged, and counts open descriptors.
 * The two waits poll a converter or the library every millisecond until it ends or kPatience runs
 * out.
 */
#include "TestMedia.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// A hang guard, not a speed target: a converter that never ends fails instead of blocking the run.
constexpr auto kPatience = std::chrono::seconds(120);

}  // namespace

std::filesystem::path WriteRecordingAt(const std::filesystem::path& path, const recording::Recording& rec) {
    recording::WriteRecording(path, rec);
    return path;
}

void WriteDamagedRecording(const std::filesystem::path& path, const recording::Recording& rec) {
    recording::WriteRecording(path, rec);
    // Opening for both input and output keeps the file's contents, where output alone would
    // truncate it.
    std::fstream damaged(path, std::ios::in | std::ios::out | std::ios::binary);
    // The 64 junk bytes start at half the file size: a 1000-byte file gets bytes 500 to 563
    // overwritten.
    damaged.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
    const std::string junk(64, '\xEE');
    damaged.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

int OpenDescriptors() {
    int count = 0;
    // The count includes the directory's own entries and the descriptor opendir holds, so it only
    // means something compared with another call; without /proc it is 0.
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

recording::Recording WithFiller(recording::Recording rec, std::size_t bytes) {
    for (recording::Frame& frame : rec.frames) {
        // Only pictures grow: with bytes = 100 each gains 105 bytes, made of the 4-byte header,
        // the filler and a final 0x80 that closes the unit.
        if (!frame.isVideo()) continue;
        const std::uint8_t startCode[] = {0, 0, 1, 12};  // H.264 filler data
        frame.data.insert(frame.data.end(), std::begin(startCode), std::end(startCode));
        frame.data.insert(frame.data.end(), bytes, 0xFF);
        frame.data.push_back(0x80);
    }
    return rec;
}

recording::PatternOptions SmallPattern() {
    recording::PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = 0.4;
    opt.gop = 5;
    return opt;
}

recording::PatternOptions QcifPattern(double seconds, int videoCodec) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = seconds;
    opt.gop = 10;
    opt.videoCodec = videoCodec;
    return opt;
}

std::vector<WrittenFrame> CopiedWrites(const recording::Recording& rec) {
    std::vector<WrittenFrame> writes;
    for (const recording::Frame& frame : rec.frames) {
        // Frames of other types are left out, and only FRAME_TYPE_KEY marks a write as key.
        if (frame.type == FRAME_TYPE_AUDIO || frame.isVideo()) {
            writes.push_back({frame.type == FRAME_TYPE_AUDIO, frame.type == FRAME_TYPE_KEY, frame.data});
        }
    }
    return writes;
}

int WaitForProgressEnd(const CBaseConvert& convert) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const int progress = convert.GetProgress();
        if (progress == CONVERT_PROGRESS_DONE || progress == CONVERT_PROGRESS_FAILED) {
            return progress;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // ADD_FAILURE does not stop the test, so the caller carries on with the last progress
            // seen.
            ADD_FAILURE() << "the conversion never ended; last progress " << progress;
            return progress;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WaitForLibraryEnd(PLAY_HANDLE player) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        std::int32_t end = 0;
        int size = sizeof end;
        // A fatal assertion here returns only from this function, so the caller goes on after a
        // failure.
        ASSERT_GE(Play_GetAttribute(player, PLAY_ATTR_END_REACHED, &end, &size), 0);
        if (end != 0) {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the library never reached the end";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
