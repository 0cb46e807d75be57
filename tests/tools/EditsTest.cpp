// The edits that make irregular and damaged recordings: each does what it says and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>

#include "TempFolder.h"
#include "ToolTestSupport.h"
#include "recording/Edits.h"
#include "recording/Recording.h"

namespace {

using recording::Frame;
using recording::PatternOptions;
using recording::Recording;

// Two seconds, a key frame every 10 pictures, flags that the edits must keep.
Recording Pattern(int videoCodec = 3) {
    // With 40 ms between pictures (as the size test's stamps show), two seconds give 50 pictures.
    // Key frames come at pictures 0, 10, 20, and so on. The byte and word flags 5 and 6 are the
    // values later edits must carry through.
    PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = 2.0;
    opt.gop = 10;
    opt.videoCodec = videoCodec;
    opt.byteFlag = 5;
    opt.wordFlag = 6;
    return MakePattern(opt);
}

// ffprobe's "width,height" lines as runs of one size, a line each: "<count> <width>,<height>".
std::string SizeRuns(const std::string& csv) {
    // Anchored at the start of the line, so only a leading "width,height" pair counts, and lines
    // without one, such as blank lines, are skipped.
    static const std::regex size("^[0-9]*,[0-9]*");
    std::istringstream lines(csv);
    std::string line;
    std::string runs;
    std::string last;
    int count = 0;
    // Writes nothing until a first size has been counted. The input "64,48 / 64,48 / 96,80" gives
    // "2 64,48" and "1 96,80".
    const auto endRun = [&] {
        if (count > 0) {
            runs += std::to_string(count) + " " + last + "\n";
        }
    };
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, size)) {
            continue;
        }
        // A new size closes the run before it and starts counting again from zero.
        if (match.str() != last) {
            endRun();
            last = match.str();
            count = 0;
        }
        ++count;
    }
    // The last run has no size after it to close it, so it is flushed here.
    endRun();
    return runs;
}

TEST(Edits, StartWithNonKeyFramesBeginsMidGroup) {
    const Recording original = Pattern();
    for (const int lead : {1, 4, 9}) {
        SCOPED_TRACE("lead " + std::to_string(lead));
        Recording rec = original;
        recording::StartWithNonKeyFrames(rec, lead);
        const auto video = VideoFrames(rec);
        const auto before = VideoFrames(original);
        // The first group's 10 pictures go except the last lead of them. For lead 4 that leaves 50
        // - 10 + 4 = 44 pictures.
        ASSERT_EQ(before.size() - 10 + static_cast<size_t>(lead), video.size());
        for (int i = 0; i < lead; ++i) {
            EXPECT_EQ(3, video[static_cast<size_t>(i)]->type);
        }
        EXPECT_EQ(2, video[static_cast<size_t>(lead)]->type);
        EXPECT_EQ(before[10]->data, video[static_cast<size_t>(lead)]->data) << "the second key frame leads";
        // For lead 4 the kept pictures are 6 to 9, so the first stamp is 6 * 40 = 240 ms.
        const int32_t firstMs = (10 - lead) * 40;
        EXPECT_EQ(firstMs, video.front()->timestamp) << "timestamps kept";
        EXPECT_EQ(firstMs, rec.frames.front().timestamp) << "no audio before the first picture left";
        EXPECT_TRUE(rec.frames.front().isVideo());
        EXPECT_EQ(AudioFrames(original).back()->timestamp, AudioFrames(rec).back()->timestamp);
    }
    // A lead of 0, a whole group of 10 or a negative lead is refused.
    for (const int lead : {0, 10, -1}) {
        Recording rec = original;
        EXPECT_THROW(recording::StartWithNonKeyFrames(rec, lead), std::invalid_argument) << lead;
    }
    Recording oneGroup = original;
    // Only stamps below 400 ms are left, which is pictures 0 to 9: one group with no second key
    // frame to lead into.
    std::erase_if(oneGroup.frames, [](const Frame& f) { return f.timestamp >= 400; });
    EXPECT_THROW(recording::StartWithNonKeyFrames(oneGroup, 3), std::invalid_argument);
}

TEST(Edits, InsertGapShiftsEverythingFromItsSecond) {
    for (const int gap : {5000, -300}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        const Recording original = Pattern();
        Recording rec = original;
        recording::InsertGap(rec, gap, 1.0);
        ASSERT_EQ(original.frames.size(), rec.frames.size());
        for (size_t i = 0; i < rec.frames.size(); ++i) {
            const int32_t ms = original.frames[i].timestamp;
            // For a gap of -300, a frame at 1000 ms moves to 700, before frames still stamped up
            // to 960; frames before 1000 ms keep their stamps.
            EXPECT_EQ(ms >= 1000 ? ms + gap : ms, rec.frames[i].timestamp) << "record " << i;
            EXPECT_EQ(original.frames[i].data, rec.frames[i].data);
        }
    }
    // The recorder's clock wraps: a gap past INT32_MAX goes on from INT32_MIN.
    Recording wrapping = Pattern();
    recording::InsertGap(wrapping, INT32_MAX, 1.0);
    // The last stamp L is past 1000 ms and moves by INT32_MAX. Modulo 2^32, L + 2^31 - 1 is L - 1
    // - 2^31, which is L - 1 + INT32_MIN.
    EXPECT_EQ(wrapping.frames.back().timestamp, Pattern().frames.back().timestamp - 1 + INT32_MIN);
    Recording empty;
    // An empty recording is refused even with the gap starting at second 0.
    EXPECT_THROW(recording::InsertGap(empty, 10, 0), std::invalid_argument);
}

// A clock slow or fast against the camera and the sound: each stamp as far from the first as the factor
// makes it, to the ms, on the wrapping clock; nothing else changes.
TEST(Edits, ScaleStampsStretchesAboutTheFirstFrame) {
    struct Row {
        double factor;
        int32_t first;
        int32_t lastDistance;  // the last picture's stamp (1960 ms from the first) after the change
    };
    const Row rows[] = {{0.999, 0, 1958},                  // 1958.04
                        {1.005, 0, 1970},                  // 1969.8
                        {0.5, 1000, 980},                  // also about a first stamp other than 0
                        {1.005, INT32_MAX - 1000, 1970}};  // past INT32_MAX, on from INT32_MIN
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "factor " << row.factor << " from " << row.first);
        PatternOptions opt;
        opt.width = 64;
        opt.height = 48;
        opt.gop = 10;
        opt.firstTimestamp = row.first;
        const Recording original = MakePattern(opt);
        Recording rec = original;
        recording::ScaleStamps(rec, row.factor);
        ASSERT_EQ(original.frames.size(), rec.frames.size());
        for (size_t i = 0; i < rec.frames.size(); ++i) {
            // Distances on the wrapping clock.
            const auto from = [&](int32_t stamp) {
                // The difference is taken in unsigned arithmetic and cast back, so a distance
                // across the wrap comes out small and positive. With the first stamp at INT32_MAX
                // - 1000, a stamp at INT32_MIN + 969 is 1970 ms away.
                return static_cast<int32_t>(static_cast<uint32_t>(stamp) - static_cast<uint32_t>(row.first));
            };
            // The expected distance is the original one times the factor, rounded to the nearest
            // ms: 1960 * 0.999 = 1958.04 becomes 1958.
            EXPECT_EQ(from(rec.frames[i].timestamp),
                      std::llround(static_cast<double>(from(original.frames[i].timestamp)) * row.factor))
                << "record " << i;
            EXPECT_EQ(original.frames[i].type, rec.frames[i].type);
            EXPECT_EQ(original.frames[i].data, rec.frames[i].data);
        }
        EXPECT_EQ(rec.frames.front().timestamp, row.first);
        // Compared as unsigned, so the sum that passes INT32_MAX in the last row wraps in a
        // well-defined way.
        EXPECT_EQ(static_cast<uint32_t>(VideoFrames(rec).back()->timestamp),
                  static_cast<uint32_t>(row.first) + static_cast<uint32_t>(row.lastDistance));
    }
    Recording rec = Pattern();
    // A factor of zero, a negative factor and NaN are each refused.
    for (const double factor : {0.0, -1.0, std::nan("")}) {
        EXPECT_THROW(recording::ScaleStamps(rec, factor), std::invalid_argument) << factor;
    }
    // The refused calls leave rec as a fresh pattern is, so a refusal changes nothing.
    EXPECT_EQ(Pattern().frames.back().timestamp, rec.frames.back().timestamp) << "left as it was";
    // A stamp that would lie beyond the clock's reach from the first.
    Recording longest = Pattern();
    // The later stamps end up almost INT32_MAX from the first, and 1.5 times that does not fit in
    // 32 bits.
    recording::InsertGap(longest, INT32_MAX - 2000, 1.0);
    EXPECT_THROW(recording::ScaleStamps(longest, 1.5), std::invalid_argument);
    Recording empty;
    EXPECT_THROW(recording::ScaleStamps(empty, 1.001), std::invalid_argument);
}

// Only the frames of the kind asked for, stamped in the span, go; every other frame stays as it was.
TEST(Edits, LoseFramesTakesOneKindFromItsSpan) {
    using recording::LostFrames;
    struct Row {
        const char* name;
        LostFrames kind;
        // Which frames a kind covers: type 1 is audio, and among pictures type 2 is the key frame.
        std::function<bool(const Frame&)> ofKind;
    };
    const Row rows[] = {
        {"audio", LostFrames::Audio, [](const Frame& f) { return f.type == 1; }},
        {"pictures", LostFrames::Pictures, [](const Frame& f) { return f.isVideo(); }},
        {"non-key pictures", LostFrames::NonKeyPictures,
         [](const Frame& f) { return f.isVideo() && f.type != 2; }},
    };
    const Recording original = Pattern();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recording rec = original;
        recording::LoseFrames(rec, row.kind, 0.4, 1.3);  // pictures 10 to 32: two key frames among them
        std::vector<Frame> kept;
        for (const Frame& f : original.frames) {
            // The expected result is built from the original with the span taken as half-open: a
            // frame stamped at 400 ms goes, and one at 1300 ms stays.
            if (!(row.ofKind(f) && f.timestamp >= 400 && f.timestamp < 1300)) {
                kept.push_back(f);
            }
        }
        ASSERT_EQ(kept.size(), rec.frames.size());
        // Each kind has frames in the span, so something must have gone.
        ASSERT_LT(rec.frames.size(), original.frames.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].timestamp, rec.frames[i].timestamp) << "record " << i;
            EXPECT_EQ(kept[i].type, rec.frames[i].type) << "record " << i;
            EXPECT_EQ(kept[i].data, rec.frames[i].data) << "record " << i;
        }
    }
    Recording rec = original;
    // An empty span and a span past the two-second recording are refused.
    EXPECT_THROW(recording::LoseFrames(rec, LostFrames::Audio, 1.0, 1.0), std::invalid_argument);
    EXPECT_THROW(recording::LoseFrames(rec, LostFrames::Audio, 5.0, 6.0), std::invalid_argument);
}

TEST(Edits, StoreAudioLastKeepsEachStreamsOrderAndTimes) {
    const Recording original = Pattern();
    Recording rec = original;
    recording::StoreAudioLast(rec);
    const auto video = VideoFrames(original);
    const auto audio = AudioFrames(original);
    ASSERT_EQ(video.size() + audio.size(), rec.frames.size());
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        // The first video-count records must be the pictures in their order, and the rest the
        // audio in its order; for example, record videoCount + 2 is the third audio frame.
        const Frame& want = i < video.size() ? *video[i] : *audio[i - video.size()];
        EXPECT_EQ(want.type, rec.frames[i].type) << "record " << i;
        EXPECT_EQ(want.timestamp, rec.frames[i].timestamp) << "record " << i;
        EXPECT_EQ(want.data, rec.frames[i].data) << "record " << i;
    }
}

// Each picture moves by its own offset, in file order; audio keeps its times and the records their order.
TEST(Edits, OffsetAndJitterMovePicturesOnly) {
    const Recording original = Pattern();
    Recording paired = original;
    // Pictures are numbered in file order: even ones stay put, and odd ones move 25 ms later.
    recording::OffsetPictures(paired, [](size_t n) { return n % 2 == 0 ? 0 : 25; });
    Recording jittered = original;
    // Moves of at most 12 ms each way, drawn from seed 7; the second run with the same arguments
    // must match.
    recording::JitterPictures(jittered, 12, 7);
    Recording again = original;
    recording::JitterPictures(again, 12, 7);
    ASSERT_EQ(original.frames.size(), paired.frames.size());
    size_t n = 0;
    bool moved = false;
    for (size_t i = 0; i < original.frames.size(); ++i) {
        const Frame& f = original.frames[i];
        // Record order is kept, so index i compares the same frame in the original and both edits.
        const int pairedMove = paired.frames[i].timestamp - f.timestamp;
        const int jitterMove = jittered.frames[i].timestamp - f.timestamp;
        EXPECT_EQ(f.data, paired.frames[i].data);
        EXPECT_EQ(jittered.frames[i].timestamp, again.frames[i].timestamp) << "the seed decides";
        if (f.isVideo()) {
            EXPECT_EQ(n++ % 2 == 0 ? 0 : 25, pairedMove) << "record " << i;
            EXPECT_LE(std::abs(jitterMove), 12) << "record " << i;
            moved = moved || jitterMove != 0;
        } else {
            // Audio must not move; the check is on the sum of the two moves.
            EXPECT_EQ(0, pairedMove + jitterMove) << "record " << i;
        }
    }
    // At least one picture must have moved, so the jitter is not a no-op.
    EXPECT_TRUE(moved);
}

// Neighbours stamped out of order: one picture's timestamp goes before its predecessor's, nothing else moves.
TEST(Edits, StampBeforePredecessorMovesOnePicture) {
    const Recording original = Pattern();
    for (const int ms : {1, 30, 100}) {
        SCOPED_TRACE("stamped " + std::to_string(ms) + " ms before");
        Recording rec = original;
        // Picture 20 takes picture 19's stamp minus ms. With ms 30, 760 - 30 gives 730 in place of
        // 800.
        recording::StampBeforePredecessor(rec, 20, ms);
        ASSERT_EQ(original.frames.size(), rec.frames.size());
        const auto video = VideoFrames(original);
        for (size_t i = 0; i < rec.frames.size(); ++i) {
            const Frame& f = original.frames[i];
            EXPECT_EQ(f.data, rec.frames[i].data) << "record " << i;
            // The moved frame is found by its address in the original, so only picture 20 may
            // differ.
            EXPECT_EQ(&f == video[20] ? video[19]->timestamp - ms : f.timestamp, rec.frames[i].timestamp)
                << "record " << i;
        }
    }
    // The recorder's clock wraps: before INT32_MIN comes INT32_MAX.
    PatternOptions opt;
    opt.width = 64;
    opt.height = 48;
    opt.seconds = 0.2;
    // Pattern starting at INT32_MIN, so picture 1 stamped 1 ms before picture 0 wraps to
    // INT32_MAX.
    opt.firstTimestamp = INT32_MIN;
    Recording wrapping = MakePattern(opt);
    recording::StampBeforePredecessor(wrapping, 1, 1);
    EXPECT_EQ(INT32_MAX, VideoFrames(wrapping)[1]->timestamp);

    const size_t pictures = VideoFrames(original).size();
    // Refused are picture 0, which has no predecessor, an index one past the last picture, a zero
    // ms and a negative ms.
    for (const auto& [picture, ms] : {std::pair<size_t, int>{0, 5}, {pictures, 5}, {20, 0}, {20, -5}}) {
        Recording rec = original;
        EXPECT_THROW(recording::StampBeforePredecessor(rec, picture, ms), std::invalid_argument)
            << "picture " << picture << ", " << ms << " ms";
    }
}

TEST(Edits, ChangePictureSizeFromItsSecondWithAKeyFrame) {
    kxtest::TempFolder dir;
    for (const int codec : {3, 1}) {
        SCOPED_TRACE("codec " + std::to_string(codec));
        const Recording original = Pattern(codec);
        Recording rec = original;
        recording::ChangePictureSize(rec, 96, 80, 1.0);
        ASSERT_EQ(original.frames.size(), rec.frames.size());
        const auto video = VideoFrames(rec);
        for (size_t i = 0; i < video.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            // 1000 ms is picture 25, since 25 * 40 = 1000.
            const bool changed = video[i]->timestamp >= 1000;
            EXPECT_EQ(changed ? 96 : 64, video[i]->width);
            EXPECT_EQ(changed ? 80 : 48, video[i]->height);
            EXPECT_EQ(codec, video[i]->codec);
            EXPECT_EQ(5, video[i]->byteFlag);
            EXPECT_EQ(6, video[i]->wordFlag);
            EXPECT_EQ(static_cast<int32_t>(i) * 40, video[i]->timestamp);
        }
        // The new size begins with a key frame at picture 25, between the old ones at 20 and 30.
        // The next, at 35, is again 10 pictures later.
        EXPECT_EQ(2, video[25]->type) << "the new size starts with a key frame";
        EXPECT_EQ(3, video[26]->type);
        EXPECT_EQ(2, video[35]->type) << "key frames as far apart as before";

        // The bitstream itself changes size where the records say so.
        WriteVideoStream(dir / "video.bin", rec);
        const std::string format = codec == 1 ? "m4v" : "h264";
        const std::string sizes =
            SizeRuns(RunOk({"ffprobe", "-v", "error", "-f", format, "-i", (dir / "video.bin").string(),
                            "-show_entries", "frame=width,height", "-of", "csv=p=0"}));
        EXPECT_NE(std::string::npos, sizes.find("25 64,48")) << sizes;
        EXPECT_NE(std::string::npos, sizes.find("25 96,80")) << sizes;
    }
    Recording rec = Pattern();
    // A change at 3 s lies past the two-second recording and is refused.
    EXPECT_THROW(recording::ChangePictureSize(rec, 96, 80, 3.0), std::invalid_argument);
}

TEST(Edits, InsertType6FrameInTheMiddle) {
    const Recording original = Pattern();
    Recording rec = original;
    const size_t at = recording::InsertType6Frame(rec);
    ASSERT_EQ(original.frames.size() + 1, rec.frames.size());
    // The new record goes just after the middle: with 100 records, for example, it lands at index
    // 51.
    EXPECT_EQ(original.frames.size() / 2 + 1, at);
    EXPECT_EQ(6, rec.frames[at].type);
    EXPECT_FALSE(rec.frames[at].isVideo());
    // It shares the stamp of the record before it.
    EXPECT_EQ(rec.frames[at - 1].timestamp, rec.frames[at].timestamp);
    EXPECT_EQ(
        1, std::count_if(rec.frames.begin(), rec.frames.end(), [](const Frame& f) { return f.type == 6; }));
    // Removing the inserted record must give back the original records' data in their order.
    rec.frames.erase(rec.frames.begin() + static_cast<ptrdiff_t>(at));
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        EXPECT_EQ(original.frames[i].data, rec.frames[i].data);
    }
}

TEST(Edits, CutTailShortensOnlyTheLastRecord) {
    kxtest::TempFolder dir;
    const Recording rec = Pattern();
    // The last record's length, taken as a 32-byte head followed by its data.
    const size_t lastRecord = 32 + rec.frames.back().data.size();
    // The three cuts take 1 byte, all of the data while the head stays, and all but one byte. Each
    // must lose exactly the last record when the file is read back.
    for (const uint64_t cut : {uint64_t{1}, uint64_t{lastRecord - 32}, uint64_t{lastRecord - 1}}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        const auto path = dir / "cut.mvr";
        WriteRecording(path, rec);
        const auto size = std::filesystem::file_size(path);
        recording::CutTail(path, cut);
        EXPECT_EQ(size - cut, std::filesystem::file_size(path));
        const Recording back = recording::ReadRecording(path);
        EXPECT_EQ(rec.frames.size() - 1, back.frames.size());
    }
    // A zero cut, a cut of the whole last record and a longer cut are refused, and the file's size
    // stays as it was.
    for (const uint64_t cut : {uint64_t{0}, uint64_t{lastRecord}, uint64_t{lastRecord + 100}}) {
        SCOPED_TRACE("refused cut " + std::to_string(cut));
        const auto path = dir / "whole.mvr";
        WriteRecording(path, rec);
        const auto size = std::filesystem::file_size(path);
        EXPECT_THROW(recording::CutTail(path, cut), std::invalid_argument);
        EXPECT_EQ(size, std::filesystem::file_size(path));
    }
    WriteRecording(dir / "empty.mvr", Recording{});
    // A file with no records has no last record to shorten, so any cut is refused.
    EXPECT_THROW(recording::CutTail(dir / "empty.mvr", 1), std::invalid_argument);
}

}  // namespace
