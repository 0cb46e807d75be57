// The last whole record's end counts in POSITION only together with END_REACHED: a caller that compares
// position with total must not take the file as done while its end callback, which finishes the caller's
// work and can still fail, has yet to return. A last record cut short never counts at all.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include "PlayerTestSupport.h"
#include "TempFolder.h"

namespace {

using namespace playtest;

// Holds the end callback until the test opens it, so that the test reads the attributes while it runs.
class EndGate {
  public:
    static void OnEnd(PLAY_HANDLE, void* user) {
        auto* self = static_cast<EndGate*>(user);
        std::unique_lock lock(self->m_mutex);
        self->m_entered = true;
        self->m_changed.notify_all();
        self->m_changed.wait(lock, [self] { return self->m_open; });
    }
    // False when no end callback came at all; the 20 s (under the case's limit) only keep a broken library
    // from hanging the test.
    bool WaitEntered() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;  // written by the end callback, read by the test; under m_mutex
    bool m_open = false;     // written by the test, read by the end callback; under m_mutex
};

// Opens the gate however the test leaves, before the player's release waits for the blocked callback.
struct OpenOnExit {
    EndGate& gate;
    ~OpenOnExit() { gate.Open(); }
};

class EndPositionTest : public kxtest::TempFolderTest {
  protected:
    // A short recording, its last record cut short (as a recorder losing power leaves it) when asked;
    // m_ends holds the ends of the whole records.
    void Write(bool cutTail) {
        recording::PatternOptions opt;
        opt.width = 176;
        opt.height = 144;
        opt.seconds = 0.5;
        const recording::Recording rec = recording::MakePattern(opt);
        m_path = m_tmp / "end.mvr";
        recording::WriteRecording(m_path, rec);
        m_ends = RecordEnds(rec);
        if (cutTail) {
            m_ends.pop_back();
            std::filesystem::resize_file(m_path, static_cast<uintmax_t>(m_ends.back() + 10));
        }
        m_total = static_cast<int64_t>(std::filesystem::file_size(m_path));
    }

    std::filesystem::path m_path;
    std::vector<int64_t> m_ends;
    int64_t m_total = 0;
};

struct EndCase {
    const char* name;
    int mode;
    bool cutTail;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEndTest : public EndPositionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PlaybackEndTest, LastRecordCountsOnlyOnceTheEndCallbackHasReturned) {
    Write(GetParam().cutTail);
    ASSERT_GE(m_ends.size(), 2u);
    EndGate gate;
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    const OpenOnExit openOnExit{gate};
    ASSERT_EQ(SetMode(player.get(), GetParam().mode), PLAY_OK);
    PlayCallbackRecord record{reinterpret_cast<void*>(&EndGate::OnEnd), &gate, 0, 0};
    ASSERT_EQ(Play_RegisterCallbackFunction(player.get(), PLAY_CALLBACK_END, &record, sizeof record),
              PLAY_OK);
    ASSERT_EQ(SetState(player.get(), PLAY_STATE_PLAY), PLAY_OK);
    ASSERT_TRUE(gate.WaitEntered()) << "no end callback";

    // Every record is delivered and the end callback blocks: nothing may say that the file is done.
    int32_t reached = -1;
    EXPECT_EQ(EndReached(player.get(), reached), PLAY_OK);
    EXPECT_EQ(reached, 0);
    const int64_t during = Int64Attribute(player.get(), PLAY_ATTR_POSITION);
    EXPECT_LT(during, m_total);
    EXPECT_EQ(during, m_ends[m_ends.size() - 2]);

    gate.Open();
    ASSERT_EQ(Collector::WaitForEnd(player.get()), PLAY_OK);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), m_ends.back());
    EXPECT_EQ(m_ends.back() < m_total, GetParam().cutTail);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlaybackEndTest,
                         ::testing::Values(EndCase{"Stream", PLAY_MODE_STREAM, false},
                                           EndCase{"Decoded", PLAY_MODE_DECODED, false},
                                           EndCase{"StreamCutTail", PLAY_MODE_STREAM, true},
                                           EndCase{"DecodedCutTail", PLAY_MODE_DECODED, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProbeEndTest : public EndPositionTest, public ::testing::WithParamInterface<bool> {};

// Probe mode follows the same rule: the last record handed out leaves POSITION where it was until the
// call that reports the end.
TEST_P(ProbeEndTest, LastRecordCountsOnlyWithTheEnd) {
    Write(GetParam());
    ASSERT_GE(m_ends.size(), 2u);
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(m_path, player), PLAY_OK);
    ASSERT_EQ(SetMode(player.get(), PLAY_MODE_PROBE), PLAY_OK);
    const size_t whole = m_ends.size();
    for (size_t i = 0; i < whole; ++i) {
        DecodedFrame* frame = nullptr;
        ASSERT_EQ(Play_GetDecodeFrame(player.get(), 0, &frame), PLAY_OK) << "frame " << i;
        EXPECT_EQ(Play_FreeDecodeFrame(player.get(), frame), PLAY_OK);
        EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), m_ends[i + 1 < whole ? i : whole - 2])
            << "frame " << i;
    }
    int32_t reached = -1;
    ASSERT_EQ(EndReached(player.get(), reached), PLAY_OK);
    EXPECT_EQ(reached, 0);

    DecodedFrame* frame = nullptr;
    EXPECT_EQ(Play_GetDecodeFrame(player.get(), 0, &frame), PLAY_E_END_OF_FILE);
    ASSERT_EQ(EndReached(player.get(), reached), PLAY_OK);
    EXPECT_NE(reached, 0);
    EXPECT_EQ(Int64Attribute(player.get(), PLAY_ATTR_POSITION), m_ends.back());
}

INSTANTIATE_TEST_SUITE_P(Tails, ProbeEndTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "CutTail" : "Whole"); });

}  // namespace
