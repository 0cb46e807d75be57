// Frames come back in file order with the fields they were written with, in probe and stream mode, and
// a replay after the probe starts again at the first record.
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "TempFolder.h"

namespace {

using namespace playtest;

// Sets every pattern field, including a negative word flag, a large first timestamp and an audio
// lead, so that ExpectSameFrames compares values that a dropped or zeroed field would not
// reproduce.
recording::Recording SmallPattern() {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 1.0;
    opt.gop = 10;
    opt.byteFlag = 7;
    opt.wordFlag = -3;
    opt.firstTimestamp = 123456;
    opt.audioLeadMs = 80;
    return recording::MakePattern(opt);
}

// SetUp writes a fresh file into the test's temp folder and opens a player on it. A failed create
// there is fatal, so the test body does not run with a null player.
class FrameOrderTest : public kxtest::TempFolderTest {
  protected:
    void SetUp() override {
        m_rec = SmallPattern();
        m_path = m_tmp / "pattern.mvr";
        recording::WriteRecording(m_path, m_rec);
        ASSERT_EQ(CreatePlayer(m_path, m_player), PLAY_OK);
    }

    recording::Recording m_rec;
    std::filesystem::path m_path;
    PlayerPtr m_player;
};

TEST_F(FrameOrderTest, ProbeHandsOutEveryRecordInFileOrder) {
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> seen;
    // ProbeAll returns the library's own error when a pull fails. PLAY_E_END_OF_FILE therefore
    // means the pass ended by itself, whereas its 20 s guard returns PLAY_E_STATE.
    EXPECT_EQ(ProbeAll(m_player.get(), seen), PLAY_E_END_OF_FILE);
    ExpectSameFrames(m_rec.frames, seen);
    // The pass stays at its end.
    DecodedFrame* frame = nullptr;
    // A pull after the end must fail the same way and leave the out pointer null.
    EXPECT_EQ(Play_GetDecodeFrame(m_player.get(), 0, &frame), PLAY_E_END_OF_FILE);
    EXPECT_EQ(frame, nullptr);
    // Audio is skipped here. Seen fills picture only when the decoded frame carries one, so an
    // empty picture means nothing was decoded.
    for (const SeenFrame& s : seen) {
        if (s.type != FRAME_TYPE_AUDIO) {
            EXPECT_TRUE(s.picture.empty()) << "probe mode decodes no pictures";
        }
    }
}

TEST_F(FrameOrderTest, StreamPlaybackAfterTheProbeStartsAtTheFirstRecord) {
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> probed;
    ASSERT_EQ(ProbeAll(m_player.get(), probed), PLAY_E_END_OF_FILE);
    // After-probe mode followed by a stop comes before streaming. The full comparison below then
    // fails if the stream resumes where the probe ended.
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(m_player.get(), PLAY_STATE_STOP), PLAY_OK);

    Collector collector;
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_STREAM), PLAY_OK);
    ASSERT_EQ(collector.Register(m_player.get(), PLAY_MODE_STREAM), PLAY_OK);
    ASSERT_EQ(SetState(m_player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_EQ(Collector::WaitForEnd(m_player.get()), PLAY_OK);
    ExpectSameFrames(m_rec.frames, collector.Frames());
    // A single end callback, even though the probe pass also reached the end.
    EXPECT_EQ(collector.EndCalls(), 1);
}

TEST_F(FrameOrderTest, ProbeCutShortThenReplayedStillStartsAtTheFirstRecord) {
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    // Pulls only the first five records, leaving the probe in the middle of the file.
    for (int i = 0; i < 5; ++i) {
        DecodedFrame* frame = nullptr;
        ASSERT_EQ(Play_GetDecodeFrame(m_player.get(), 0, &frame), PLAY_OK);
        ASSERT_EQ(Play_FreeDecodeFrame(m_player.get(), frame), PLAY_OK);
    }
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_AFTER_PROBE), PLAY_OK);
    ASSERT_EQ(SetState(m_player.get(), PLAY_STATE_STOP), PLAY_OK);
    // Probes again after the stop. The full comparison fails if this pass resumes at the sixth
    // record.
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    std::vector<SeenFrame> seen;
    EXPECT_EQ(ProbeAll(m_player.get(), seen), PLAY_E_END_OF_FILE);
    ExpectSameFrames(m_rec.frames, seen);
}

TEST_F(FrameOrderTest, ProbeFramesStayValidUntilFreedAndAreFreedByRelease) {
    ASSERT_EQ(SetMode(m_player.get(), PLAY_MODE_PROBE), PLAY_OK);
    DecodedFrame* first = nullptr;
    DecodedFrame* second = nullptr;
    ASSERT_EQ(Play_GetDecodeFrame(m_player.get(), 0, &first), PLAY_OK);
    ASSERT_EQ(Play_GetDecodeFrame(m_player.get(), 0, &second), PLAY_OK);
    // Both frames are held at once, and the first is read only after the second is fetched, so
    // fetching must not overwrite an unfreed frame.
    ExpectSameFrames({m_rec.frames[0], m_rec.frames[1]}, {Seen(*first), Seen(*second)});
    EXPECT_EQ(Play_FreeDecodeFrame(m_player.get(), first), PLAY_OK);
    // Freeing the same pointer again must be refused with PLAY_E_INVALID_ARG.
    EXPECT_EQ(Play_FreeDecodeFrame(m_player.get(), first), PLAY_E_INVALID_ARG) << "freed twice";
    // `second` is left to Play_Release; the sanitizer build reports it if it leaks.
}

TEST_F(FrameOrderTest, FrameRateIsTheHeadersValue) {
    EXPECT_EQ(FrameRate(m_player.get()), 25.0f);
    // Each rate, zero included, must come back as written, with no substituted default.
    for (const float rate : {0.0f, 12.5f}) {
        recording::Recording rec;
        rec.frameRate = rate;
        rec.frames.push_back(m_rec.frames.front());
        // One path serves every round; the previous round's player goes out of scope at the end of
        // its iteration, before the file is rewritten.
        const auto path = m_tmp / "rate.mvr";
        recording::WriteRecording(path, rec);
        PlayerPtr player;
        ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
        EXPECT_EQ(FrameRate(player.get()), rate);
    }
}

}  // namespace
