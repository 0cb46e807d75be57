/*
 * Checks what the converter's source probe learns from a recording: picture size, frame rate,
 * whether video or audio must be re-encoded, how many audio records it saw, and its copy of the
 * first key frame. It also checks which playback-library calls the probe makes while learning
 * this. Each recording is built from synthetic records, written into a temporary folder and opened
 * through TestConvert. The wrapped library's call log shows the calls. A table pairs each
 * recording with its expected results. Failing cases check only that OpenSource returns false.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PlayCallLog.h"
#include "TempFolder.h"
#include "TestConvert.h"
#include "TestMedia.h"

namespace {

using recording::Frame;
using recording::Recording;

// The probe reads records without decoding pictures, so video payloads need not be real H.264.
Frame Video(int type, int codec, int width, int height, std::uint8_t fill = 0x11) {
    // Type and codec are raw numbers. fill lets a case tell records apart by their payload bytes.
    Frame f;
    f.type = type;
    f.codec = codec;
    f.width = static_cast<std::uint16_t>(width);
    f.height = static_cast<std::uint16_t>(height);
    f.data.assign(24, fill);
    return f;
}

Frame Audio(int codec) {
    Frame f;
    f.type = FRAME_TYPE_AUDIO;
    f.codec = codec;
    f.data.assign(320, 0xD5);
    return f;
}

Recording Frames(std::vector<Frame> frames, float rate = 25.0f) {
    Recording rec;
    rec.frameRate = rate;
    rec.frames = std::move(frames);
    for (std::size_t i = 0; i < rec.frames.size(); ++i) {
        // Stamps go by position, 20 ms apart whatever the rate: the fourth record is stamped 60.
        rec.frames[i].timestamp = static_cast<std::int32_t>(i * 20);
    }
    return rec;
}

// Per the table, a frame with both flags set forces re-encoding, while either flag alone leaves
// the video copied.
Frame WithFlags(Frame f, std::uint8_t byteFlag, std::int32_t wordFlag) {
    f.byteFlag = byteFlag;
    f.wordFlag = wordFlag;
    return f;
}

struct ProbeCase {
    const char* name = "";
    Recording rec;
    bool ok = true;
    int width = 0;
    int height = 0;
    bool transcodeVideo = false;
    bool transcodeAudio = false;
    float frameRate = 25.0f;
    // Index into rec.frames; nullopt means the probe keeps no key frame.
    std::optional<std::size_t> keyFrame;  // the record whose copy the probe keeps
};

// Only ok matters for these cases; the other fields keep their defaults because the checks stop at
// OpenSource.
ProbeCase Fails(const char* name, Recording rec) {
    ProbeCase c;
    c.name = name;
    c.rec = std::move(rec);
    c.ok = false;
    return c;
}

std::vector<ProbeCase> ProbeCases() {
    // Besides K, video records use types 3 to 5; the table expects type 6 to fail. Half-height
    // sizes come back doubled: 704x240 becomes 704x480.
    const int K = FRAME_TYPE_KEY;
    return {
        {"copyable H.264 and A-law",
         Frames({Video(K, 3, 352, 288), Audio(3), Video(3, 4, 352, 288), Video(4, 5, 352, 288),
                 Video(5, 6, 352, 288)}),
         true, 352, 288, false, false, 25.0f, 0},
        {"704x240 is half height, whatever the codec", Frames({Video(K, 3, 704, 240), Video(3, 3, 704, 240)}),
         true, 704, 480, true, false, 25.0f, 0},
        {"720x288 is half height", Frames({Video(K, 5, 720, 288), Video(3, 5, 720, 288)}), true, 720, 576,
         true, false, 25.0f, 0},
        {"720x576 with one flag only is copied",
         Frames({WithFlags(Video(K, 3, 720, 576), 1, 0), WithFlags(Video(3, 3, 720, 576), 0, 7)}), true, 720,
         576, false, false, 25.0f, 0},
        {"both flags set on one frame",
         Frames({Video(K, 3, 352, 288), WithFlags(Video(3, 3, 352, 288), 1, 7), Video(3, 3, 352, 288)}), true,
         352, 288, true, false, 25.0f, 0},
        {"codec 7 among 3s",
         Frames({Video(K, 3, 352, 288), Video(3, 3, 352, 288), Video(3, 7, 352, 288), Video(3, 3, 352, 288)}),
         true, 352, 288, true, false, 25.0f, 0},
        Fails("a size change fails",
              Frames({Video(K, 3, 352, 288), Video(3, 3, 352, 288), Video(3, 3, 704, 576)})),
        {"a first frame of width 0 does not fix the size",
         Frames({Video(K, 3, 0, 288), Video(3, 3, 352, 288), Video(3, 3, 352, 288)}), true, 352, 288, false,
         false, 25.0f, 0},
        {"audio only", Frames({Audio(3), Audio(3), Audio(3)}), true, 0, 0, false, false, 25.0f, std::nullopt},
        {"PCM audio is re-encoded", Frames({Video(K, 3, 352, 288), Audio(1), Audio(1)}), true, 352, 288,
         false, true, 25.0f, 0},
        {"only the first key frame is copied",
         Frames({Video(3, 3, 352, 288, 0x01), Video(K, 3, 352, 288, 0x02), Video(3, 3, 352, 288, 0x03),
                 Video(K, 3, 352, 288, 0x04)}),
         true, 352, 288, false, false, 25.0f, 1},
        Fails("a frame of type 6 fails", Frames({Video(K, 3, 352, 288), Video(6, 3, 352, 288), Audio(3)})),
        {"frame rate 0 gives 25", Frames({Video(K, 3, 352, 288)}, 0.0f), true, 352, 288, false, false, 25.0f,
         0},
        {"frame rate 12.5 stays", Frames({Video(K, 3, 352, 288)}, 12.5f), true, 352, 288, false, false, 12.5f,
         0},
    };
}

// Every case rewrites the same probe.mivr, and SCOPED_TRACE names the case in any failure.
TEST(SourceProbe, LearnsSizeRateCodecsAndKeyFrame) {
    kxtest::TempFolder folder;
    for (const ProbeCase& c : ProbeCases()) {
        SCOPED_TRACE(c.name);
        const auto source = WriteRecordingAt(folder / "probe.mivr", c.rec);
        TestConvert convert(source, folder / "out.mkv");

        // An unexpected open result ends the whole test. Failing cases skip the rest of the
        // checks.
        ASSERT_EQ(convert.OpenSource(source.wstring().c_str()), c.ok);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(convert.Width(), c.width);
        EXPECT_EQ(convert.Height(), c.height);
        EXPECT_EQ(convert.TranscodeVideo(), c.transcodeVideo);
        EXPECT_EQ(convert.TranscodeAudio(), c.transcodeAudio);
        EXPECT_EQ(convert.FrameRate(), c.frameRate);

        // The probe must count exactly as many audio records as the recording holds.
        int audioFrames = 0;
        for (const Frame& f : c.rec.frames) {
            audioFrames += f.type == FRAME_TYPE_AUDIO ? 1 : 0;
        }
        EXPECT_EQ(convert.ProbeAudioFrames(), audioFrames);

        const FrameInfo* key = convert.KeyFrame();
        ASSERT_EQ(key != nullptr, c.keyFrame.has_value());
        if (key != nullptr) {
            const Frame& expected = c.rec.frames[*c.keyFrame];
            EXPECT_EQ(key->type, FRAME_TYPE_KEY);
            EXPECT_EQ(key->timestamp, expected.timestamp);
            EXPECT_EQ(key->width, expected.width);
            // Sizes are asserted first so that building the byte vector cannot read past the
            // probe's copy.
            ASSERT_EQ(key->dataSize, static_cast<std::int32_t>(expected.data.size()));
            EXPECT_EQ(std::vector<std::uint8_t>(key->data, key->data + key->dataSize), expected.data);
        }
    }
}

TEST(SourceProbe, ReadsTheSourceOnceAndLeavesThePlayerStopped) {
    kxtest::TempFolder folder;
    const auto source =
        WriteRecordingAt(folder / "once.mivr", Frames({Video(FRAME_TYPE_KEY, 3, 352, 288), Audio(3)}));
    TestConvert convert(source, folder / "out.mkv");

    // Clears the log so that only this OpenSource's calls are counted.
    ClearPlayCalls();
    ASSERT_TRUE(convert.OpenSource(source.wstring().c_str()));
    const std::vector<PlayCall> calls = PlayCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().function, "Play_CreateW");
    // 32 is the size the engine writes into the create parameters, as logged by the wrapper.
    EXPECT_EQ(calls.front().size, 32);
    EXPECT_TRUE(HasPlayCall("Play_SetControl", PLAY_CONTROL_MODE, PLAY_MODE_PROBE));
    // Two frames and the end of the file; each frame handed back.
    EXPECT_EQ(CountPlayCalls("Play_GetDecodeFrame"), 3);
    EXPECT_EQ(CountPlayCalls("Play_FreeDecodeFrame"), 2);
    // The last two calls must switch the mode to after-probe and then stop the player. The size
    // check guards the indexing.
    ASSERT_GE(calls.size(), 2u);
    const PlayCall& modeCall = calls[calls.size() - 2];
    const PlayCall& stateCall = calls.back();
    EXPECT_EQ(modeCall.id, PLAY_CONTROL_MODE);
    EXPECT_EQ(modeCall.value, PLAY_MODE_AFTER_PROBE);
    EXPECT_EQ(stateCall.id, PLAY_CONTROL_STATE);
    EXPECT_EQ(stateCall.value, PLAY_STATE_STOP);

    // A second OpenSource on the same converter must reuse what it learned and make no library
    // calls.
    ClearPlayCalls();
    EXPECT_TRUE(convert.OpenSource(source.wstring().c_str()));
    EXPECT_TRUE(PlayCalls().empty());
}

// The second record changes the size from 352x288 to 176x144, so the probe stops there. It makes
// two pulls, hands both frames back and never reads the third record.
TEST(SourceProbe, FrameThatEndsThePassIsHandedBack) {
    kxtest::TempFolder folder;
    const auto source = WriteRecordingAt(
        folder / "bad.mivr",
        Frames({Video(FRAME_TYPE_KEY, 3, 352, 288), Video(3, 3, 176, 144), Video(3, 3, 176, 144)}));
    TestConvert convert(source, folder / "out.mkv");

    ClearPlayCalls();
    EXPECT_FALSE(convert.OpenSource(source.wstring().c_str()));
    EXPECT_EQ(CountPlayCalls("Play_GetDecodeFrame"), 2);
    EXPECT_EQ(CountPlayCalls("Play_FreeDecodeFrame"), 2);
}

}  // namespace
