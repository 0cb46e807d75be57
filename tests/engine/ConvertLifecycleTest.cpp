/*
 * Drives TestConvert through its lifecycle and checks what it tells the player library and what it
 * writes. A test builds a small recording with MakePattern, writes it into the fixture's temp
 * folder and constructs a converter from a source and an output path. It then calls Start, and
 * sometimes Pause and Start again to resume, and polls GetProgress, Error and the recorded writes.
 * The library's calls are logged and inspected with ClearPlayCalls, PlayCalls, HasPlayCall and
 * CountPlayCalls, and its attribute reads can be answered by FakeAttribute in place of the real
 * values. The fakes stay in force until ClearFakeAttributes, so the fixture clears them after
 * every test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "ALawEncoder.h"
#include "PlayCallLog.h"
#include "TempFolder.h"
#include "TestConvert.h"
#include "TestMedia.h"
#include "mivra_recording.h"

namespace {

using recording::Frame;
using recording::MakePattern;
using recording::PatternOptions;
using recording::Recording;

// Each test gets its own temp folder, so the fixed file names used across tests never collide.
class ConvertLifecycle : public ::testing::Test {
  protected:
    // TearDown runs even after a failed ASSERT, so fakes set partway through a case loop never
    // reach the next test.
    void TearDown() override { ClearFakeAttributes(); }

    kxtest::TempFolder folder;
};

// ---- progress ----

TEST_F(ConvertLifecycle, WithoutAPlayerNothingAsksTheLibrary) {
    // The log is cleared before construction, so a call made by the constructor, GetProgress,
    // Pause, Error or the destructor would all show up in the check below.
    ClearPlayCalls();
    {
        // The source does not exist and Start is never called, so no player exists. Progress reads
        // failed and Pause returns false, yet Error stays false.
        TestConvert convert(folder / "missing.mivr", folder / "out.mkv");
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
        EXPECT_FALSE(convert.Pause());
        EXPECT_FALSE(convert.Error());
    }
    // This is checked after the block has closed, so calls made while the converter is destroyed
    // count too.
    EXPECT_TRUE(PlayCalls().empty());
}

TEST_F(ConvertLifecycle, ProgressIsDoneOnceTheEndIsReported) {
    const auto source = WriteRecordingAt(folder / "copy.mivr", MakePattern(SmallPattern()));
    TestConvert convert(source, folder / "out.mkv");
    ASSERT_TRUE(convert.Start());
    // WaitForProgressEnd returns the value at which it stopped. The second read confirms that done
    // stays done instead of falling back to a percentage.
    EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);
    EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_DONE);
}

TEST_F(ConvertLifecycle, ProgressWithAnEmptyOutputPathIsFailed) {
    const auto source = WriteRecordingAt(folder / "copy.mivr", MakePattern(SmallPattern()));
    // A null output path does not stop Start. Progress reads failed both at once and after the
    // library has ended, and the error flag stays clear.
    TestConvert convert(source.wstring().c_str(), nullptr);
    ASSERT_TRUE(convert.Start());
    EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    WaitForLibraryEnd(convert.Player());
    EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    EXPECT_FALSE(convert.Error());
}

// Attribute values that a small recording cannot produce, answered in place of the library's.
TEST_F(ConvertLifecycle, ProgressArithmetic) {
    const auto source = WriteRecordingAt(folder / "copy.mivr", MakePattern(SmallPattern()));
    TestConvert convert(source, folder / "out.mkv");
    ASSERT_TRUE(convert.Start());
    // The conversion is paused before the fakes answer, and it stays paused across all the cases.
    ASSERT_TRUE(convert.Pause());

    constexpr int kFails = PLAY_E_STATE;
    struct Case {
        const char* name;
        // end is nonzero when the end has been reported. Progress comes from position * 100 /
        // total, truncated: 2 * 100 / 3 gives 66, 500e9 * 100 / 1e12 gives 50, and 6144 * 100 /
        // 4096 gives 150.
        std::int64_t end, total, position;
        // A nonzero result makes that attribute read fail, and any failed read gives -1.
        int endResult = 0, totalResult = 0, positionResult = 0;
        int progress;
    };
    const Case cases[] = {
        {"end reported, whatever else", 1, 0, 0, 0, 0, 0, 100},
        {"total 0", 0, 0, 0, 0, 0, 0, -1},
        {"64-bit product", 0, 1'000'000'000'000, 500'000'000'000, 0, 0, 0, 50},
        {"truncated", 0, 3, 2, 0, 0, 0, 66},
        {"position equal to total", 0, 4096, 4096, 0, 0, 0, 100},
        {"position past total is not clamped", 0, 4096, 6144, 0, 0, 0, 150},
        {"product beyond 64 bits cannot be measured", 0, 1'000'000'000'000'000'000, 100'000'000'000'000'000,
         0, 0, 0, -1},
        {"end unreadable", 0, 100, 50, kFails, 0, 0, -1},
        {"total unreadable", 0, 100, 50, 0, kFails, 0, -1},
        {"position unreadable", 0, 100, 50, 0, 0, kFails, -1},
    };
    // Every case sets all three attributes again, so no value from an earlier case carries over.
    for (const Case& c : cases) {
        FakeAttribute(PLAY_ATTR_END_REACHED, c.end, c.endResult);
        FakeAttribute(PLAY_ATTR_TOTAL, c.total, c.totalResult);
        FakeAttribute(PLAY_ATTR_POSITION, c.position, c.positionResult);
        EXPECT_EQ(convert.GetProgress(), c.progress) << c.name;
    }
    // A failed read is not a failed conversion.
    EXPECT_FALSE(convert.Error());
}

// The end callback (drain and trailer) can fail, on a full disk say, after GetProgress has tested the error
// flag and while it asks the library: the failure shows, not the end or a percentage.
TEST_F(ConvertLifecycle, ProgressShowsAFailureThatComesWhileTheLibraryIsAsked) {
    const auto source = WriteRecordingAt(folder / "copy.mivr", MakePattern(SmallPattern()));
    struct Case {
        const char* name;
        // The read named here is where the failure is injected. With end 1 it falls on the end
        // check, and with end 0 it falls on the percentage path.
        int failsDuring;  // the attribute read during which the conversion fails
        std::int64_t end;
    };
    const Case cases[] = {
        {"end reported", PLAY_ATTR_END_REACHED, 1},
        {"percentage", PLAY_ATTR_POSITION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestConvert convert(source, folder / "out.mkv");
        ASSERT_TRUE(convert.Start());
        ASSERT_TRUE(convert.Pause());
        FakeAttribute(PLAY_ATTR_END_REACHED, c.end);
        FakeAttribute(PLAY_ATTR_TOTAL, 100);
        FakeAttribute(PLAY_ATTR_POSITION, 50);
        // The callback fires in the middle of the chosen attribute read. This stands in for the
        // end callback failing after GetProgress has already tested the error flag.
        WhileReadingAttribute(c.failsDuring, [&convert] { convert.Fail(); });
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
        // Each case gets a new converter, but the fakes are global, so they are cleared here
        // before the next case.
        ClearFakeAttributes();
    }
}

// ---- mode choice ----

struct ModeCase {
    const char* name;
    PatternOptions pattern;
    // decoded picks PLAY_MODE_DECODED and the decoded-frame callback. Otherwise the expected mode
    // is PLAY_MODE_STREAM with the stream-frame callback.
    bool decoded;
    // Expected work buffer size in bytes. It is 0 when nothing is re-encoded, and otherwise a YV12
    // picture (width * height * 3 / 2, so 64 * 48 gives 4608) or the largest audio frame,
    // whichever is larger.
    int workBufferSize;
};

std::vector<ModeCase> ModeCases() {
    PatternOptions copy = SmallPattern();
    PatternOptions video = SmallPattern();
    video.videoCodec = VIDEO_CODEC_H264_ALT;
    PatternOptions audio = SmallPattern();
    audio.audioCodec = AUDIO_CODEC_PCM;
    PatternOptions half = SmallPattern();
    half.width = 704;
    half.height = 240;
    // The expected buffer is 704 * 480 * 3 / 2 even though the picture is 704 x 240, so a 240-line
    // picture is sized at twice its height.
    half.seconds = 0.2;
    // Audio frames of one second hold more samples than a 64 x 48 picture has bytes.
    PatternOptions longAudio = audio;
    // The A-law output takes one byte per sample, so 8000 samples need 8000 bytes, which beats
    // 4608.
    longAudio.audioFrameSamples = 8000;
    PatternOptions audioOnly = audio;
    // With no video, the expected 320 comes from audio alone.
    audioOnly.video = false;
    return {
        {"copy both", copy, false, 0},
        {"re-encode video", video, true, 64 * 48 * 3 / 2},
        {"re-encode audio", audio, true, 64 * 48 * 3 / 2},
        {"half height", half, true, 704 * 480 * 3 / 2},
        {"audio frames larger than a picture", longAudio, true, 8000},
        {"audio to re-encode without video", audioOnly, true, 320},
    };
}

// What the converter writes for each frame in its mode: the frame's own bytes, the test encoder's bytes for
// re-encoded video, the A-law of the PCM for re-encoded audio.
std::vector<WrittenFrame> ExpectedWrites(const Recording& rec, bool transcodeVideo, bool transcodeAudio) {
    // CopiedWrites gives one entry per audio or video frame. w walks those entries while the loop
    // walks every frame, including frames that produce no write.
    std::vector<WrittenFrame> writes = CopiedWrites(rec);
    std::size_t w = 0;
    for (const Frame& frame : rec.frames) {
        if (frame.type == FRAME_TYPE_AUDIO && transcodeAudio) {
            std::vector<std::uint8_t> alaw;
            // Samples are little-endian 16-bit pairs, so bytes 0xE8 0x03 give 1000. A trailing odd
            // byte is dropped.
            for (std::size_t i = 0; i + 1 < frame.data.size(); i += 2) {
                alaw.push_back(
                    EncodeALawSample(static_cast<std::int16_t>(frame.data[i] | frame.data[i + 1] << 8)));
            }
            writes[w].bytes = alaw;
        } else if (frame.isVideo() && transcodeVideo) {
            writes[w].bytes = EncodedVideoBytes(frame.timestamp);
        }
        w += frame.type == FRAME_TYPE_AUDIO || frame.isVideo() ? 1 : 0;
    }
    return writes;
}

TEST_F(ConvertLifecycle, ModeFollowsTheNeedToReEncode) {
    for (const ModeCase& c : ModeCases()) {
        SCOPED_TRACE(c.name);
        const Recording rec = MakePattern(c.pattern);
        const auto source = WriteRecordingAt(folder / "mode.mivr", rec);
        TestConvert convert(source, folder / "out.mkv");

        // The log is cleared per case, so only this conversion's calls are checked.
        ClearPlayCalls();
        ASSERT_TRUE(convert.Start());
        ASSERT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);

        const int mode = c.decoded ? PLAY_MODE_DECODED : PLAY_MODE_STREAM;
        const int callback = c.decoded ? PLAY_CALLBACK_DECODED_FRAME : PLAY_CALLBACK_STREAM_FRAME;
        const int otherCallback = c.decoded ? PLAY_CALLBACK_STREAM_FRAME : PLAY_CALLBACK_DECODED_FRAME;
        EXPECT_TRUE(HasPlayCall("Play_SetControl", PLAY_CONTROL_MODE, mode));
        bool registered = false;
        for (const PlayCall& call : PlayCalls()) {
            if (call.function != "Play_RegisterCallbackFunction") {
                continue;
            }
            // The callback for the other mode must never be registered, not even in addition to
            // the right one.
            EXPECT_NE(call.id, otherCallback);
            EXPECT_EQ(call.size, static_cast<int>(sizeof(PlayCallbackRecord)));
            if (call.id == callback) {
                registered = true;
                // YV12 is requested only in decoded mode; stream mode registers with fourcc 0.
                EXPECT_EQ(call.fourcc, c.decoded ? PLAY_FOURCC_YV12 : 0u);
            }
        }
        EXPECT_TRUE(registered);
        EXPECT_TRUE(HasPlayCall("Play_RegisterCallbackFunction", PLAY_CALLBACK_END, 0));

        EXPECT_EQ(convert.WorkBufferSize(), c.workBufferSize);
        // A buffer exists exactly when the mode is decoded.
        EXPECT_EQ(convert.WorkBuffer() != nullptr, c.decoded);
        for (const EncodeVideoCall& call : convert.EncodeVideoCalls()) {
            EXPECT_EQ(call.buf, convert.WorkBuffer());
            EXPECT_EQ(call.bufSize, c.workBufferSize);
            EXPECT_TRUE(call.hasPicture);
            // The luma stride equals the picture width, so the encoder receives rows without
            // padding.
            EXPECT_EQ(call.lumaStride, c.pattern.width);
        }
        EXPECT_EQ(convert.Writes(), ExpectedWrites(rec, convert.TranscodeVideo(), convert.TranscodeAudio()));
        EXPECT_FALSE(convert.Error());
    }
}

// ---- resume ----

// Pauses a running conversion three times at chosen writes and resumes it each time.
TEST_F(ConvertLifecycle, ResumeReusesEverythingAndDeliversEachFrameOnce) {
    PatternOptions copy = SmallPattern();
    copy.seconds = 1.0;
    PatternOptions decoded = copy;
    decoded.audioCodec = AUDIO_CODEC_PCM;
    for (const PatternOptions& pattern : {copy, decoded}) {
        SCOPED_TRACE(pattern.audioCodec == AUDIO_CODEC_PCM ? "decoded mode" : "stream mode");
        const Recording rec = MakePattern(pattern);
        const auto source = WriteRecordingAt(folder / "resume.mivr", rec);
        TestConvert convert(source, folder / "out.mkv");

        // The write at a gate waits until the test is about to pause, so each pause lands within the file. A
        // gate reached while Pause waits for the running callback must not wait, or neither would return.
        const int gates[] = {5, 15, 30};
        // Both start at -1, so gate 5 counts as neither reached nor released until the write
        // really happens.
        std::atomic<int> reached{-1};
        std::atomic<int> released{-1};
        std::atomic<bool> pausing{false};
        // onWrite runs on the conversion's thread. At a gate it blocks that write until the test
        // releases it, or until a pause is under way.
        convert.onWrite = [&](int index) {
            for (int gate : gates) {
                if (index == gate) {
                    reached = gate;
                    // Without the pausing check, a gate hit while Pause waits for this callback
                    // would deadlock both threads.
                    while (released.load() < gate && !pausing.load()) {
                        std::this_thread::yield();
                    }
                }
            }
        };

        ASSERT_TRUE(convert.Start());
        // Captured once, so every resume can be shown to keep the same buffer.
        const std::uint8_t* buffer = convert.WorkBuffer();
        for (int gate : gates) {
            // A hang guard: a conversion that never gets to the gate fails the test instead of spinning on.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (reached.load() < gate && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
            if (reached.load() < gate) {
                released = std::numeric_limits<int>::max();  // no later gate holds the conversion's deletion
                FAIL() << "the conversion never reached write " << gate;
            }
            released = gate;
            // pausing is raised before Pause and lowered after it, covering exactly the span in
            // which Pause may wait on a write.
            pausing = true;
            ASSERT_TRUE(convert.Pause());
            pausing = false;
            ClearPlayCalls();
            ASSERT_TRUE(convert.Start());
            // Resuming creates no new player, fetches no decoded frame and sends no probe mode,
            // but it does set the play state again.
            EXPECT_EQ(CountPlayCalls("Play_CreateW"), 0);
            EXPECT_EQ(CountPlayCalls("Play_GetDecodeFrame"), 0);
            EXPECT_FALSE(HasPlayCall("Play_SetControl", PLAY_CONTROL_MODE, PLAY_MODE_PROBE));
            EXPECT_TRUE(HasPlayCall("Play_SetControl", PLAY_CONTROL_STATE, PLAY_STATE_PLAY));
            EXPECT_EQ(convert.WorkBuffer(), buffer);
        }
        ASSERT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);
        // The pattern's video codec is the default, which is copied, so only the PCM pattern
        // expects A-law writes.
        EXPECT_EQ(convert.Writes(), ExpectedWrites(rec, false, pattern.audioCodec == AUDIO_CODEC_PCM));
        // There is one open per Start: the first call plus three resumes gives 4.
        EXPECT_EQ(convert.OpenOutputCalls(), 4);
    }
}

// ---- errors ----

TEST_F(ConvertLifecycle, FailedWriteOrEncodeStopsEveryLaterWrite) {
    PatternOptions video = SmallPattern();
    video.videoCodec = VIDEO_CODEC_H264_ALT;
    struct Case {
        const char* name;
        PatternOptions pattern;
        // Zero-based index of the write or video encode to fail; -1 never fails.
        int failWriteAt;
        int failEncodeVideoAt;
        std::size_t writes;  // writes that reach the writer, the failing one included
    };
    // Failing write 3 means writes 0 to 3 reach the writer, which makes 4.
    const Case cases[] = {
        {"stream write", SmallPattern(), 3, -1, 4},
        {"decoded write", video, 3, -1, 4},
        {"video encoder", video, -1, 1, 0},  // counted below: writes before the second video frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording rec = MakePattern(c.pattern);
        const auto source = WriteRecordingAt(folder / "fail.mivr", rec);
        TestConvert convert(source, folder / "out.mkv");
        convert.failWriteAt = c.failWriteAt;
        convert.failEncodeVideoAt = c.failEncodeVideoAt;

        ASSERT_TRUE(convert.Start());
        WaitForLibraryEnd(convert.Player());
        EXPECT_TRUE(convert.Error());
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);

        std::size_t expectedWrites = c.writes;
        if (c.failEncodeVideoAt >= 0) {
            // Every frame before the second video frame; that one and all after it are not written.
            int videos = 0;
            expectedWrites = 0;
            for (const Frame& f : rec.frames) {
                // videos++ counts video frames from 0, so with failEncodeVideoAt 1 the loop stops
                // at the second video frame. The encoder has then been called twice, which the
                // next check confirms.
                if (f.isVideo() && videos++ == c.failEncodeVideoAt) {
                    break;
                }
                ++expectedWrites;
            }
            EXPECT_EQ(convert.EncodeVideoCalls().size(), static_cast<std::size_t>(c.failEncodeVideoAt + 1));
        }
        const std::vector<WrittenFrame> writes = convert.Writes();
        ASSERT_EQ(writes.size(), expectedWrites);
        // The writes that did happen must match the start of the full expected list. Audio is
        // never re-encoded in these patterns, so false is passed.
        const std::vector<WrittenFrame> all = ExpectedWrites(rec, convert.TranscodeVideo(), false);
        EXPECT_TRUE(std::equal(writes.begin(), writes.end(), all.begin()));
    }
}

TEST_F(ConvertLifecycle, FailedStartIsFinal) {
    const auto source = WriteRecordingAt(folder / "copy.mivr", MakePattern(SmallPattern()));
    TestConvert convert(source, folder / "out.mkv");
    // This makes opening the output fail during Start, after the probe has run.
    convert.openOutputResult = false;

    ClearPlayCalls();
    EXPECT_FALSE(convert.Start());
    EXPECT_TRUE(convert.Error());
    // The source was probed, but the library got no mode, callback or play state.
    EXPECT_FALSE(HasPlayCall("Play_SetControl", PLAY_CONTROL_MODE, PLAY_MODE_STREAM));
    EXPECT_EQ(CountPlayCalls("Play_RegisterCallbackFunction"), 0);
    EXPECT_FALSE(HasPlayCall("Play_SetControl", PLAY_CONTROL_STATE, PLAY_STATE_PLAY));

    // Even with opening allowed again, a second Start fails without any library call, and the open
    // count stays at 1.
    convert.openOutputResult = true;
    ClearPlayCalls();
    EXPECT_FALSE(convert.Start());
    EXPECT_TRUE(PlayCalls().empty());
    EXPECT_EQ(convert.OpenOutputCalls(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    }
    EXPECT_TRUE(convert.Writes().empty());
}

// Overwrites the magic of the record at index `record`, or the file's own magic for -1.
void Damage(const std::filesystem::path& path, const Recording& rec, int record) {
    // Offset 0 is the file header's magic. A record's magic follows the file header plus, for each
    // earlier record, its header and data. Record 5 sits at MIVR_FILE_HEADER_SIZE + sum over i < 5
    // of (MIVR_RECORD_HEADER_SIZE + data size).
    std::size_t offset = 0;
    if (record >= 0) {
        offset = MIVR_FILE_HEADER_SIZE;
        for (int i = 0; i < record; ++i) {
            offset += MIVR_RECORD_HEADER_SIZE + rec.frames[i].data.size();
        }
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write("XXXX", 4);
}

TEST_F(ConvertLifecycle, SourcesThatCannotBeReadFailStart) {
    const Recording rec = MakePattern(SmallPattern());
    struct Case {
        const char* name;
        std::filesystem::path source;
    };
    const auto damagedHeader = WriteRecordingAt(folder / "header.mivr", rec);
    Damage(damagedHeader, rec, -1);
    const auto damagedRecord = WriteRecordingAt(folder / "record.mivr", rec);
    // The damaged record lies in the middle of the file, yet Start still fails and nothing is
    // written.
    Damage(damagedRecord, rec, 5);
    const Case cases[] = {
        {"missing", folder / "missing.mivr"},
        {"damaged header", damagedHeader},
        {"damaged record", damagedRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestConvert convert(c.source, folder / "out.mkv");
        EXPECT_FALSE(convert.Start());
        EXPECT_TRUE(convert.Error());
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
        EXPECT_TRUE(convert.Writes().empty());
    }
}

// The work buffer holds the probe's largest audio frame. A frame that has grown since (the file changed)
// fails the conversion instead of losing its end, and nothing is written past the buffer.
TEST_F(ConvertLifecycle, AudioFrameLargerThanTheWorkBufferFails) {
    std::vector<std::int16_t> pcm(100, 1000);
    FrameInfo info{};
    info.type = FRAME_TYPE_AUDIO;
    DecodedFrame frame{};
    frame.frameInfo = &info;
    frame.channels = 1;
    frame.bitsPerSample = 16;
    frame.pcm = pcm.data();
    // 100 mono 16-bit samples take 200 bytes of PCM and need 100 bytes of A-law.
    frame.pcmBytes = 200;
    // EncodeAudio is called directly, so the source file is never read.
    TestConvert convert(folder / "unused.mivr", folder / "out.mkv");
    constexpr std::uint8_t kUntouched = 0xEE;
    struct Case {
        int bufSize;
        int result;
    };
    // A buffer of 100 takes all 100 samples and returns 100. A buffer of 99 returns -1 before
    // writing anything, so buf[0] stays untouched.
    for (const Case c : {Case{100, 100}, Case{99, -1}}) {
        SCOPED_TRACE(c.bufSize);
        std::vector<std::uint8_t> buf(128, kUntouched);
        EXPECT_EQ(convert.EncodeAudio(buf.data(), c.bufSize, &frame), c.result);
        EXPECT_EQ(buf[0] == kUntouched, c.result < 0);
        // The vector holds 128 bytes, so a write past 100 would land where this check can see it.
        EXPECT_EQ(buf[100], kUntouched);
    }
}

}  // namespace
