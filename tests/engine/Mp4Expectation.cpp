/*
 * Works out, from a recording alone, how long the MP4 writer's MP3 track must be, and checks a
 * written file against that length and the stream's settings. DecodedSamples counts what ffmpeg
 * really decodes, and ExpectMp3Track compares the two. ScopedTmpDir redirects TMPDIR for its own
 * lifetime.
 */
#include "Mp4Expectation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ConvertMp4.h"
#include "RunCommand.h"
#include "TestMedia.h"
#include "WriterKind.h"

std::int64_t ExpectedTrackSamples(const recording::Recording& rec) {
    std::int64_t samples = 0;
    const recording::Frame* previous = nullptr;
    for (const recording::Frame& frame : rec.frames) {
        if (frame.type != FRAME_TYPE_AUDIO) {
            continue;
        }
        // A-law frames hold one byte a sample, PCM frames two.
        const std::int64_t count =
            static_cast<std::int64_t>(frame.data.size()) / (frame.codec == AUDIO_CODEC_ALAW ? 1 : 2);
        if (previous != nullptr) {
            const std::int64_t previousCount = static_cast<std::int64_t>(previous->data.size()) /
                                               (previous->codec == AUDIO_CODEC_ALAW ? 1 : 2);
            // prevCount / 8 is the previous frame's length in ms at 8 samples a ms. For example, a
            // PCM frame of 320 bytes is 160 samples, or 20 ms. A next frame stamped 30 ms after it
            // leaves a gap of 10 ms, which adds 160 samples of silence.
            const std::int64_t gapMs = frame.timestamp - (previous->timestamp + previousCount / 8);
            // A frame that overlaps the one before, or comes after the clock was set back, adds no
            // silence and takes nothing away.
            if (gapMs > 0) {
                samples += gapMs * 16;
            }
        }
        // Each frame sample counts twice at 16 kHz, so the 160-sample frame above adds 320.
        samples += count * 2;
        previous = &frame;
    }
    return samples;
}

int ConvertToMp4(const std::filesystem::path& source, const std::filesystem::path& output) {
    return RunToEnd(std::make_unique<CConvertMp4>(source.wstring().c_str(), output.wstring().c_str()));
}

std::int64_t DecodedSamples(const std::filesystem::path& file) {
    const kxtest::CommandResult run = kxtest::RunCommand(
        {"ffmpeg", "-v", "error", "-i", "file:" + file.string(), "-map", "0:a", "-f", "s16le", "-"});
    // s16le gives two bytes a sample, so half the byte count is the sample count of a mono track.
    return static_cast<std::int64_t>(run.out.size() / 2);
}

void ExpectMp3Track(const std::filesystem::path& file, const kxtest::StreamInfo& s,
                    const recording::Recording& rec) {
    EXPECT_EQ(s.codecName, "mp3");
    EXPECT_EQ(s.sampleRate, 16000);
    EXPECT_EQ(s.channels, 1);
    // ffprobe works the rate out from the track's size and length: only a track of some length shows it.
    if (ExpectedTrackSamples(rec) >= 16000) {
        // When no rate is reported, this leaves the function at once, and the length check below
        // is skipped.
        ASSERT_TRUE(s.bitRate);
        EXPECT_NEAR(static_cast<double>(*s.bitRate), 64000.0, 1000.0);
    }
    // Two encoder frames either way, 1152 samples, are allowed.
    EXPECT_NEAR(static_cast<double>(DecodedSamples(file)), static_cast<double>(ExpectedTrackSamples(rec)),
                static_cast<double>(2 * kMp3FrameSamples));
}

ScopedTmpDir::ScopedTmpDir(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) {
        m_old = old;
    }
    // The destructor restores the saved value, or unsets TMPDIR if none was set.
    setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpDir::~ScopedTmpDir() {
    if (m_old) {
        setenv("TMPDIR", m_old->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}
