// AVI has no time on its chunks: a reader that streams the file (a pipe, a network) takes them in file order
// and holds one stream back until the other catches up. A long hole in one stream while the other goes on is
// written as silence or empty pictures; written only when the stream comes back, the filler of the whole hole
// would come after all of the other stream's chunks of it, and such a reader buffers the hole's length of the
// other stream. Each chunk must lie near its time in the file, and the file still plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AviConvert.h"
#include "MediaProbe.h"
#include "RiffTree.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "recording/Edits.h"

namespace {

using recording::LostFrames;
using recording::PatternOptions;
using recording::Recording;

// How far back of the latest chunk before it a chunk's time may lie in the file: about a second, as a
// recording interleaves its own frames.
constexpr double kOrderSlackSeconds = 1.0;
// GStreamer plays these files in seconds; one that buffers a hole waits for ever.
constexpr int kPlayDeadlineSeconds = 60;

struct OrderCase {
    std::string name;
    PatternOptions opt;
    std::function<void(Recording&)> edit;
    // Whether FFmpeg and GStreamer play it. Both hold pictures back before they show the first one (FFmpeg's
    // decoder one a thread, GStreamer's H.264 parser until the next picture begins), with the sound waiting
    // beside them: with a picture every 10 minutes that is hours of sound, more than either buffers, in
    // whatever order the file holds its chunks.
    bool played = true;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Small pictures, quick to make and to read.
PatternOptions Small(double seconds, const std::function<void(PatternOptions&)>& edit = {}) {
    PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = seconds;
    if (edit) {
        edit(opt);
    }
    return opt;
}

std::function<void(Recording&)> Lose(LostFrames kind, double from, double to) {
    return [=](Recording& rec) { recording::LoseFrames(rec, kind, from, to); };
}

// A chunk of either stream: where it lies in the file and the time it plays at.
struct Placed {
    std::uint64_t pos = 0;
    int stream = 0;
    double time = 0;
};

// The packets of both streams as FFmpeg reads them, in the order the file holds them. FFmpeg hands over no
// packet for an empty video chunk.
std::vector<Placed> FfmpegPackets(const std::filesystem::path& file) {
    std::vector<Placed> placed;
    for (const int stream : {0, 1}) {
        for (const kxtest::PacketInfo& p : kxtest::ProbePackets(file, stream)) {
            placed.push_back({static_cast<std::uint64_t>(p.pos.value_or(-1)), stream,
                              p.dtsTime.value_or(p.ptsTime.value_or(0))});
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.pos < b.pos; });
    return placed;
}

// Every chunk of the file, empty pictures too, as the RIFF tree holds them: a picture's time is its place in
// its stream at the stream header's rate, a sound's the A-law bytes before it at 8000 a second.
std::vector<Placed> RiffChunks(const kxtest::RiffFile& file) {
    std::vector<Placed> placed;
    const AviHeaders headers = ReadAviHeaders(file);
    if (headers.videoStrh == nullptr) {
        ADD_FAILURE() << "no video stream header";
        return placed;
    }
    const double scale = kxtest::U32(headers.videoStrh->data, 20);
    const double rate = kxtest::U32(headers.videoStrh->data, 24);
    std::uint64_t pictures = 0;
    std::uint64_t samples = 0;
    for (const kxtest::RiffNode& riff : file.riffs) {
        const kxtest::RiffNode* movi = riff.Child("LIST", "movi");
        for (const kxtest::RiffNode& chunk :
             movi != nullptr ? movi->children : std::vector<kxtest::RiffNode>{}) {
            if (chunk.id == "00dc") {
                placed.push_back({chunk.offset, 0, static_cast<double>(pictures++) * scale / rate});
            } else if (chunk.id == "01wb") {
                placed.push_back({chunk.offset, 1, static_cast<double>(samples) / 8000});
                samples += chunk.size;
            }
        }
    }
    return placed;
}

// Each chunk's time against the latest time before it in the file: the first chunk more than the slack
// behind, and how many are.
void ExpectInTimeOrder(const std::vector<Placed>& chunks, const std::string& reader) {
    SCOPED_TRACE(reader);
    ASSERT_FALSE(chunks.empty());
    double latest = 0;
    int latestStream = -1;
    std::size_t late = 0;
    for (const Placed& c : chunks) {
        if (c.time < latest - kOrderSlackSeconds && late++ == 0) {
            ADD_FAILURE() << "stream " << c.stream << "'s chunk of " << c.time << " s at byte " << c.pos
                          << " comes after stream " << latestStream << "'s of " << latest << " s";
        }
        if (c.time > latest) {
            latest = c.time;
            latestStream = c.stream;
        }
    }
    EXPECT_EQ(late, 0u) << "chunks more than " << kOrderSlackSeconds << " s behind one before them";
}

class AviChunkOrderTest : public kxtest::TempFolderTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(AviChunkOrderTest, EachChunkNearItsTimeInTheFile) {
    const OrderCase& c = GetParam();
    Recording rec = recording::MakePattern(c.opt);
    if (c.edit) {
        c.edit(rec);
    }
    const auto out = m_tmp / "out.avi";
    ASSERT_EQ(ConvertToAvi(WriteRecordingAt(m_tmp / "source.mivr", rec), out), CONVERT_PROGRESS_DONE);

    // Both streams from the recording's start to its end, holes filled.
    const auto streams = kxtest::ProbeStreams(out);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration.value_or(0), c.opt.seconds, 1.0) << "the pictures from end to end (s)";
    EXPECT_NEAR(static_cast<double>(streams[1].nbFrames.value_or(0)) / 8000, c.opt.seconds, 1.0)
        << "the sound from end to end (s), 8000 samples a second";

    const kxtest::RiffFile riff = kxtest::ReadRiffFile(out);
    ASSERT_EQ(riff.error, "");
    ExpectInTimeOrder(RiffChunks(riff), "every chunk of the RIFF tree");
    ExpectInTimeOrder(FfmpegPackets(out), "ffprobe's packets");

    if (c.played) {
        EXPECT_EQ(kxtest::DecodeCheck(out), "");
        EXPECT_EQ(kxtest::PlayCheck(out, kPlayDeadlineSeconds), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holes, AviChunkOrderTest,
    testing::Values(
        // A picture every 10 minutes for 2 hours, a second of sound at each end.
        OrderCase{"sparse_pictures_sound_at_both_ends",
                  Small(7200,
                        [](auto& o) {
                            o.frameRate = 1.0 / 600;
                            o.audioSpans = {{0, 1}, {7199, 7200}};
                        }),
                  {},
                  false},
        // 11 minutes of a 25 fps recording without sound, from one key frame to another.
        OrderCase{"sound_lost_for_11_minutes", Small(780), Lose(LostFrames::Audio, 60, 720)},
        OrderCase{"sound_lost_for_11_minutes_reencoded",
                  Small(780, [](auto& o) { o.videoCodec = VIDEO_CODEC_MPEG4; }),
                  Lose(LostFrames::Audio, 60, 720)},
        OrderCase{"pictures_lost_for_11_minutes", Small(780), Lose(LostFrames::Pictures, 60, 720)},
        // One stream starts later than the other: what places it is a hole before its first chunk.
        OrderCase{"sound_starts_40s_late", Small(60), Lose(LostFrames::Audio, 0, 40)},
        OrderCase{"pictures_start_40s_late", Small(60), Lose(LostFrames::Pictures, 0, 40)},
        OrderCase{"pictures_lost_for_11_minutes_reencoded",
                  Small(780, [](auto& o) { o.videoCodec = VIDEO_CODEC_MPEG4; }),
                  Lose(LostFrames::Pictures, 60, 720)}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
