// Damaged recordings end in a clean failure, never in a crash, a hang or a huge allocation; a last record
// cut short (a recorder losing power) ends the file normally after the whole records.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "PlayerTestSupport.h"
#include "TempFolder.h"
#include "mivra_recording.h"

namespace {

using namespace playtest;

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<uint8_t> Garbage(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

const std::vector<uint8_t> kAudio = {1, 2, 3, 4, 5, 6, 7, 8};

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int createResult;
    size_t wholeFrames;  // frames handed out before the failure (when creation succeeds)
};

// Test names and failure messages show the case by name, not as raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

// The file header with bytes [from, from + replacement.size()) replaced, then cut to `size` bytes.
std::vector<uint8_t> PatchedHeader(size_t from, std::vector<uint8_t> replacement,
                                   size_t size = MIVR_FILE_HEADER_SIZE) {
    std::vector<uint8_t> header = FileHeader();
    std::copy(replacement.begin(), replacement.end(), header.begin() + static_cast<ptrdiff_t>(from));
    header.resize(size);
    return header;
}

std::vector<DamagedCase> DamagedCases() {
    const auto good = Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_ALAW, kAudio);
    auto badMagicRecord = good;
    badMagicRecord[0] = 'X';
    // Video records whose width (bytes 12-13) or height (14-15) no recorder writes.
    const auto key = Record(FRAME_TYPE_KEY, 3, kAudio);
    auto tooWide = key;
    tooWide[12] = 0xFF;
    tooWide[13] = 0xFF;
    auto tooTall = key;
    tooTall[14] = 0x01;
    tooTall[15] = 0x20;  // 8193
    return {
        {"EmptyFile", {}, PLAY_E_FORMAT, 0},
        {"ShortHeader", PatchedHeader(0, {}, 20), PLAY_E_FORMAT, 0},
        {"BadMagic", PatchedHeader(0, {'M', 'V', 'R', 'X'}), PLAY_E_FORMAT, 0},
        {"WrongVersion", FileHeader(25.0f, 2), PLAY_E_FORMAT, 0},
        {"NanRate", FileHeader(std::nanf("")), PLAY_E_FORMAT, 0},
        {"NegativeRate", FileHeader(-25.0f), PLAY_E_FORMAT, 0},
        {"InfiniteRate", FileHeader(std::numeric_limits<float>::infinity()), PLAY_E_FORMAT, 0},
        {"HeaderSizeTooSmall", FileHeader(25.0f, 1, 16), PLAY_E_FORMAT, 0},
        {"HeaderSizeBeyondTheFile", PatchedHeader(6, {0x00, 0x10}), PLAY_E_FORMAT, 0},
        {"GarbageFile", Garbage(4096), PLAY_E_FORMAT, 0},
        {"BadRecordMagic", Join({FileHeader(), good, badMagicRecord, good}), PLAY_OK, 1},
        {"PayloadAboveTheLimit",
         Join({FileHeader(), good, Record(FRAME_TYPE_KEY, 3, kAudio, MIVR_MAX_FRAME_SIZE + 1)}), PLAY_OK, 1},
        {"PayloadSizeAllOnes", Join({FileHeader(), Record(FRAME_TYPE_KEY, 3, kAudio, 0xFFFFFFFFu)}), PLAY_OK,
         0},
        {"GarbageAfterTheHeader", Join({FileHeader(), good, Garbage(5000)}), PLAY_OK, 1},
        {"PictureTooWide", Join({FileHeader(), good, tooWide, good}), PLAY_OK, 1},
        {"PictureTooTall", Join({FileHeader(), good, tooTall, good}), PLAY_OK, 1},
    };
}

class DamagedRecordingTest : public kxtest::TempFolderTest,
                             public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedRecordingTest, FailsCleanlyInProbeAndInPlayback) {
    const auto path = m_tmp / "damaged.mvr";
    WriteBytes(path, GetParam().bytes);
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), GetParam().createResult);
    if (GetParam().createResult != PLAY_OK) {
        EXPECT_EQ(player, nullptr);
        return;
    }

    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> probed;
    EXPECT_EQ(ProbeAll(player.get(), probed), PLAY_E_FORMAT);
    EXPECT_EQ(probed.size(), GetParam().wholeFrames);
    DecodedFrame* frame = nullptr;
    EXPECT_EQ(Play_GetDecodeFrame(player.get(), 0, &frame), PLAY_E_FORMAT) << "the failure stays";

    // Playback stops at the damage; no end callback, and END_REACHED reports the failure.
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
    for (const int mode : {PLAY_MODE_STREAM, PLAY_MODE_DECODED}) {
        SCOPED_TRACE(mode == PLAY_MODE_STREAM ? "stream" : "decoded");
        ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
        Collector collector;
        ASSERT_EQ(SetMode(player.get(), mode), PLAY_OK);
        ASSERT_EQ(collector.Register(player.get(), mode), PLAY_OK);
        ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
        EXPECT_EQ(Collector::WaitForEnd(player.get()), PLAY_E_FORMAT);
        EXPECT_EQ(collector.Frames().size(), GetParam().wholeFrames);
        EXPECT_EQ(collector.EndCalls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedRecordingTest, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// How much of the last record stays: all of it, or a part.
enum Kept : int { kWhole = -1, kAllButOneByte = -2 };

class CutTailTest : public kxtest::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutTailTest, LastRecordCutShortEndsTheFileAfterTheWholeRecords) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 0.5;
    const recording::Recording rec = recording::MakePattern(opt);
    const auto path = m_tmp / "cut.mvr";
    recording::WriteRecording(path, rec);
    const std::vector<int64_t> ends = RecordEnds(rec);
    const int64_t lastStart = ends[ends.size() - 2];
    const int64_t lastSize = ends.back() - lastStart;
    const int kept = GetParam();
    const int64_t size =
        kept == kWhole ? ends.back() : lastStart + (kept == kAllButOneByte ? lastSize - 1 : kept);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    const size_t whole = kept == kWhole ? rec.frames.size() : rec.frames.size() - 1;
    const std::vector<recording::Frame> wholeFrames(rec.frames.begin(),
                                                    rec.frames.begin() + static_cast<ptrdiff_t>(whole));

    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> probed;
    EXPECT_EQ(ProbeAll(player.get(), probed), PLAY_E_END_OF_FILE);
    ExpectSameFrames(wholeFrames, probed);

    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_STOP), PLAY_OK);
    Collector collector;
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_STREAM), PLAY_OK);
    ASSERT_EQ(collector.Register(player.get(), PLAY_MODE_STREAM), PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    EXPECT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    ExpectSameFrames(wholeFrames, collector.Frames());
    EXPECT_EQ(collector.EndCalls(), 1);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), ends[whole - 1]);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_TOTAL), size);
}

INSTANTIATE_TEST_SUITE_P(Kept, CutTailTest,
                         ::testing::Values(kWhole, 0, 1, 10, MIVR_RECORD_HEADER_SIZE - 1,
                                           MIVR_RECORD_HEADER_SIZE, MIVR_RECORD_HEADER_SIZE + 1,
                                           kAllButOneByte),
                         [](const auto& info) {
                             return info.param == kWhole           ? std::string("Whole")
                                    : info.param == kAllButOneByte ? std::string("AllButOneByte")
                                                                   : "Bytes" + std::to_string(info.param);
                         });

TEST(HeaderSizeTest, ALongerFileHeaderIsSkipped) {
    kxtest::TempFolder tmp;
    const auto path = tmp / "long-header.mvr";
    WriteBytes(path, Join({FileHeader(12.5f, 1, 48), Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_ALAW, kAudio)}));
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    EXPECT_EQ(FrameRate(player.get()), 12.5f);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> seen;
    EXPECT_EQ(ProbeAll(player.get(), seen), PLAY_E_END_OF_FILE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data, kAudio);
}

}  // namespace

// A file cut while the library reads it, at a record's end so that what is left looks like a whole shorter
// recording: the records past the cut are lost, and the pass fails as a read error instead of ending as if
// the recording were complete.
TEST(ShrunkRecordingTest, FileCutWhileBeingReadFailsThePass) {
    kxtest::TempFolder tmp;
    const auto path = tmp / "shrinking.mvr";
    // 48 records of 64 KiB: the library reads a mebibyte at a time, so most of the file is still unread
    // after the first frame.
    const std::vector<uint8_t> payload(64 * 1024, 0xD5);
    std::vector<uint8_t> bytes = FileHeader();
    for (int i = 0; i < 48; ++i) {
        const auto record = Record(FRAME_TYPE_AUDIO, AUDIO_CODEC_ALAW, payload);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    WriteBytes(path, bytes);
    constexpr size_t kKept = 32;
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    DecodedFrame* first = nullptr;
    ASSERT_EQ(Play_GetDecodeFrame(player.get(), 0, &first), PLAY_OK);
    ASSERT_EQ(Play_FreeDecodeFrame(player.get(), first), PLAY_OK);
    std::filesystem::resize_file(path,
                                 MIVR_FILE_HEADER_SIZE + kKept * (MIVR_RECORD_HEADER_SIZE + payload.size()));
    std::vector<SeenFrame> seen;
    EXPECT_EQ(ProbeAll(player.get(), seen), PLAY_E_OPEN);
    EXPECT_EQ(seen.size(), kKept - 1);
}

// A header rate barely above 0 (a denormal) makes the first picture's length overflow any integer: the
// file index gives the longest duration it can tell instead.
TEST(FileIndexTest, HeaderRateNearZeroGivesTheLongestDuration) {
    kxtest::TempFolder tmp;
    const auto path = tmp / "slow.mvr";
    WriteBytes(path, Join({FileHeader(1e-38f), Record(FRAME_TYPE_KEY, VIDEO_CODEC_H264, kAudio)}));
    const std::wstring wide = ToWide(path.string());
    PLAY2_HANDLE file = nullptr;
    ASSERT_EQ(KX_PLAY2_OpenFileW(&file, wide.c_str()), PLAY_OK);
    uint32_t duration = 0;
    int result = PLAY_E_STATE;
    // A hang guard, under the case's limit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((result = KX_PLAY2_GetFileDuration(file, &duration)) == PLAY_E_STATE &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, PLAY_OK) << "the file index gave no duration within 20 s";
    EXPECT_EQ(duration, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(KX_PLAY2_Close(file), PLAY_OK);
}
