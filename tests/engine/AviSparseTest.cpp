// Time-lapse and event recorders store a picture every few minutes. The AVI states that slow clock as its own
// rate and fills no span that only one stream crosses: the file stays about the size of the recording, and
// the conversion needs no more memory than a short one. Sound at both ends of a day keeps the silence between
// them (A-law's 8000 bytes a second), so that the last second's sound plays with its picture; for 20 days
// that would be 13.8 GB, so the 20-day recording is video only.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "AviConvert.h"
#include "ChildProcess.h"
#include "MediaProbe.h"
#include "TempFolder.h"
#include "TestMedia.h"

namespace {

constexpr double kDaySeconds = 86400;
constexpr double kPictureSeconds = 600;
// How far the conversion may raise a process's peak memory: a bound, whatever the recording's length.
constexpr long kConversionMiB = 40;

struct SparseCase {
    const char* name;
    double days;
    bool soundAtEnds;
};

void PrintTo(const SparseCase& c, std::ostream* os) { *os << c.name; }

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class AviSparseTest : public kxtest::TempFolderTest, public testing::WithParamInterface<SparseCase> {};

TEST_P(AviSparseTest, PictureEveryTenMinutes) {
    const SparseCase& c = GetParam();
    recording::PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.frameRate = 1 / kPictureSeconds;
    opt.seconds = c.days * kDaySeconds;
    opt.audio = c.soundAtEnds;
    if (c.soundAtEnds) {
        opt.audioSpans = {{0, 1}, {opt.seconds - 1, opt.seconds}};
    }
    const auto source = WriteRecordingAt(m_tmp / "source.mivr", recording::MakePattern(opt));
    const auto out = m_tmp / "out.avi";

    // Converted in a child, whose exit code says by how many MiB the conversion raised its peak memory above
    // what it began with (this process's): 255 for a failed conversion.
    const int grownMiB = InChild([&] {
        const long before = PeakKiB();
        if (ConvertToAvi(source, out) != CONVERT_PROGRESS_DONE) {
            return 255;
        }
        return static_cast<int>(std::min<long>((PeakKiB() - before) / 1024, 254));
    });
    ASSERT_GE(grownMiB, 0) << "the conversion did not end";
    ASSERT_NE(grownMiB, 255) << "the conversion failed";
    EXPECT_LE(grownMiB, kConversionMiB) << "MiB of memory the conversion took";

    // Every picture once, no empty one between them, each lasting its 10 minutes.
    const auto pictures = static_cast<std::size_t>(std::lround(opt.seconds / kPictureSeconds));
    const auto packets = kxtest::ProbePackets(out, 0);
    EXPECT_EQ(packets.size(), pictures);
    EXPECT_TRUE(std::all_of(packets.begin(), packets.end(), [](const auto& p) { return p.size > 0; }));
    const auto streams = kxtest::ProbeStreams(out);
    ASSERT_EQ(streams.size(), c.soundAtEnds ? 2u : 1u);
    EXPECT_EQ(streams[0].timeBase, (kxtest::Rational{600, 1})) << "the stated rate, a picture every 600 s";
    EXPECT_NEAR(streams[0].duration.value_or(0), opt.seconds, 1.0);
    if (c.soundAtEnds) {
        // FFmpeg counts an A-law stream's length in samples, 8000 a second.
        EXPECT_NEAR(static_cast<double>(streams[1].nbFrames.value_or(0)) / 8000, opt.seconds, 1.0)
            << "the sound from end to end";
    }

    // The recording's own bytes twice over at most, besides the silence that keeps the sound in place (and
    // its chunks' headers and index entries).
    const double silence = c.soundAtEnds ? 8000 * opt.seconds * 1.1 : 0;
    EXPECT_LE(static_cast<double>(std::filesystem::file_size(out)),
              2.0 * static_cast<double>(std::filesystem::file_size(source)) + silence + 65536)
        << "bytes of AVI from " << std::filesystem::file_size(source) << " bytes of recording";
}

INSTANTIATE_TEST_SUITE_P(SlowClocks, AviSparseTest,
                         testing::Values(SparseCase{"day_video_only", 1, false},
                                         SparseCase{"day_with_a_second_of_sound_at_each_end", 1, true},
                                         SparseCase{"twenty_days_video_only", 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
