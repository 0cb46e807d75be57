// The file-information functions: facts from the index for recordings whose facts are known, the decode
// callback on a thread of the library until the caller unregisters or stops it, one index-completed call
// per registration whether the index was complete before it or not, and refusals of what they cannot take.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <random>
#include <thread>

#include "PlayerTestSupport.h"
#include "TempFolder.h"
#include "recording/Edits.h"

namespace {

using namespace playtest;
using namespace std::chrono_literals;

// The dialog reads these three fields by their offsets.
static_assert(offsetof(Play2FrameInfo, type) == 12);
static_assert(offsetof(Play2FrameInfo, width) == 32);
static_assert(offsetof(Play2FrameInfo, height) == 36);

// A hang guard, not a speed target: under the case's limit, so that a test waiting on a broken library says
// what it waited for.
constexpr auto kDeadline = 20s;

// std::unique_ptr calls the deleter only for a non-null pointer, so a FilePtr left empty by a
// failed open never reaches KX_PLAY2_Close.
struct FileClose {
    void operator()(void* file) const { KX_PLAY2_Close(file); }
};
using FilePtr = std::unique_ptr<void, FileClose>;

// The handle starts as a non-null value, so a failed open that leaves it untouched is caught by
// the check below.
int OpenFile(const std::filesystem::path& path, FilePtr& out) {
    const std::wstring wide = ToWide(path.string());
    PLAY2_HANDLE file = reinterpret_cast<PLAY2_HANDLE>(1);
    const int result = KX_PLAY2_OpenFileW(&file, wide.c_str());
    if (result < 0) {
        EXPECT_EQ(file, nullptr) << "a failed open leaves the handle null";
    }
    // Only a successful open is owned; on failure out is emptied.
    out.reset(result >= 0 ? file : nullptr);
    return result;
}

// Counts index-completed calls and the threads they came on.
struct IndexWatch {
    std::mutex mutex;
    std::condition_variable changed;
    // Written by the library's thread, read by the test; under mutex.
    int calls = 0;
    // The thread of the latest call, compared with the test's own thread to show the call came
    // from the library.
    std::thread::id thread;

    // Counts and notes the thread under the lock, then wakes WaitForCalls.
    static void OnCompleted(PLAY2_HANDLE, void* user) {
        auto* self = static_cast<IndexWatch*>(user);
        std::lock_guard lock(self->mutex);
        ++self->calls;
        self->thread = std::this_thread::get_id();
        self->changed.notify_all();
    }

    // True once count calls have come; false if kDeadline passes first.
    bool WaitForCalls(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, [&] { return calls >= count; });
    }
    // Reads the count under the lock, since the library's thread may still write it.
    int Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Waits for the index, as the dialog does, through the callback.
void WaitForIndex(PLAY2_HANDLE file) {
    // The watch lives on this function's stack, which is why the callback is unregistered before
    // returning.
    IndexWatch watch;
    ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(file, &IndexWatch::OnCompleted, &watch), PLAY_OK);
    ASSERT_TRUE(watch.WaitForCalls(1)) << "the index was never reported complete";
    // No later call may reach the watch once it is gone.
    ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(file, nullptr, nullptr), PLAY_OK);
}

// Each field starts at a value no real answer gives, so an output that a failing getter left alone
// stands out.
struct Facts {
    int32_t width = -1;
    int32_t height = -1;
    float rate = -1;
    int64_t size = -1;
    uint32_t frames = UINT32_MAX;
    uint32_t duration = UINT32_MAX;
};

// Every getter is checked separately; one that fails leaves its field at the starting value
// instead of stopping the query.
Facts Query(PLAY2_HANDLE file) {
    Facts facts;
    EXPECT_EQ(KX_PLAY2_GetPictureSize(file, &facts.width, &facts.height), PLAY_OK);
    EXPECT_EQ(KX_PLAY2_GetVideoFrameRate(file, &facts.rate), PLAY_OK);
    EXPECT_EQ(KX_PLAY2_GetFileSize(file, &facts.size), PLAY_OK);
    EXPECT_EQ(KX_PLAY2_GetFileVideoFrameCount(file, &facts.frames), PLAY_OK);
    EXPECT_EQ(KX_PLAY2_GetFileDuration(file, &facts.duration), PLAY_OK);
    return facts;
}

// Counts video records only; audio records carry no picture.
uint32_t VideoFrames(const recording::Recording& rec) {
    return static_cast<uint32_t>(
        std::count_if(rec.frames.begin(), rec.frames.end(), [](const auto& f) { return f.isVideo(); }));
}

// A 176 x 144 pattern, every other option at its default.
recording::PatternOptions Small(double seconds = 2.0) {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = seconds;
    return opt;
}

class FileInformationTest : public kxtest::TempFolderTest {
  protected:
    // Uses one name by default, so each call within a test overwrites the previous recording.
    std::filesystem::path Write(const recording::Recording& rec, const char* name = "rec.mvr") {
        const auto path = m_tmp / name;
        recording::WriteRecording(path, rec);
        return path;
    }
    std::filesystem::path Pattern(const recording::PatternOptions& opt, const char* name = "rec.mvr") {
        return Write(recording::MakePattern(opt), name);
    }
};

TEST_F(FileInformationTest, FactsOfRecordingsWhoseFactsAreKnown) {
    // Each case starts from default options at 2 s and applies only its own edit.
    const auto options = [](auto edit) {
        recording::PatternOptions opt;
        opt.seconds = 2.0;
        edit(opt);
        return opt;
    };
    const struct {
        const char* name;
        recording::PatternOptions opt;
        int32_t width, height;  // as pictures are delivered
        float rate;
    } cases[] = {
        {"CIF at 25 fps with A-law", options([](auto&) {}), 352, 288, 25.0f},
        {"half height comes doubled", options([](auto& o) { o.width = 704, o.height = 288; }), 704, 576,
         25.0f},
        {"12.5 fps with PCM", options([](auto& o) { o.frameRate = 12.5, o.audioCodec = AUDIO_CODEC_PCM; }),
         352, 288, 12.5f},
        // An unknown rate is measured from the pictures' times.
        {"rate unknown in the header", options([](auto& o) { o.frameRate = 12.5, o.headerFrameRate = 0; }),
         352, 288, 12.5f},
        {"clock wrapping in the middle",
         options([](auto& o) { o.firstTimestamp = INT32_MAX - 1000, o.width = 176, o.height = 144; }), 176,
         144, 25.0f},
        {"audio leading by 320 ms",
         options([](auto& o) { o.audioLeadMs = 320, o.width = 176, o.height = 144; }), 176, 144, 25.0f},
        {"no audio", options([](auto& o) { o.audio = false, o.width = 176, o.height = 144; }), 176, 144,
         25.0f},
        {"no video", options([](auto& o) { o.video = false; }), 0, 0, 25.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const recording::Recording rec = recording::MakePattern(c.opt);
        // The same rec.mvr is rewritten per case; the previous file handle is closed when file
        // leaves the loop body.
        const auto path = Write(rec);
        FilePtr file;
        ASSERT_EQ(OpenFile(path, file), PLAY_OK);
        // The facts are read only after the index reports complete, since until then the index
        // queries can fail.
        WaitForIndex(file.get());
        const Facts facts = Query(file.get());
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        // The rate is a float, compared within a few units in the last place.
        EXPECT_FLOAT_EQ(facts.rate, c.rate);
        EXPECT_EQ(facts.size, static_cast<int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(facts.frames, VideoFrames(rec));
        // Every pattern ends its audio and its last picture at the same instant.
        EXPECT_EQ(facts.duration, static_cast<uint32_t>(c.opt.seconds * 1000 + c.opt.audioLeadMs));
    }
}

TEST_F(FileInformationTest, DamageAndACutTailLeaveTheWholeRecordsBefore) {
    recording::PatternOptions opt = Small();
    opt.audio = false;
    const recording::Recording rec = recording::MakePattern(opt);
    // Audio is off, so each record is one picture and the record counts below equal picture
    // counts.
    const auto whole = Write(rec);
    const uint32_t frames = VideoFrames(rec);

    // The last record cut short: one picture less.
    const auto cut = m_tmp / "cut.mvr";
    std::filesystem::copy_file(whole, cut);
    recording::CutTail(cut, 10);
    // The tenth record's magic broken: nine pictures.
    const auto damaged = m_tmp / "damaged.mvr";
    std::vector<uint8_t> bytes = ReadBytes(whole);
    // RecordEnds(rec)[8] is the end offset of the ninth record, where the tenth starts; an 'X'
    // there breaks its magic and leaves the nine whole records before it.
    bytes[static_cast<size_t>(RecordEnds(rec)[8])] = 'X';
    WriteBytes(damaged, bytes);

    for (const auto& [path, expected] : {std::pair{cut, frames - 1}, std::pair{damaged, 9u}}) {
        SCOPED_TRACE(path.filename().string());
        FilePtr file;
        ASSERT_EQ(OpenFile(path, file), PLAY_OK);
        WaitForIndex(file.get());
        EXPECT_EQ(Query(file.get()).frames, expected);
        // The reported size stays the size on disk, including the cut or damaged bytes the index
        // skipped.
        EXPECT_EQ(Query(file.get()).size, static_cast<int64_t>(std::filesystem::file_size(path)));
    }
}

// What the decode callback saw, from the library's thread.
struct DecodeWatch {
    PLAY2_HANDLE file = nullptr;
    bool unregisterAtPicture = false;  // the dialog's way: unregister from inside at the first picture
    // A sleep inside each call, used to widen the window in which Stop can land while a call is
    // running.
    std::chrono::microseconds delay{0};
    std::mutex mutex;
    std::condition_variable changed;
    // Written by the library's thread, read by the test; under mutex.
    std::vector<Play2FrameInfo> frames;
    std::vector<bool> hadPicture;
    std::thread::id thread;
    bool unregistered = false;
    int callsAfterUnregister = 0;
    // Calls in progress; Stop and Close must leave it at zero.
    int running = 0;

    // running is raised under the lock, then the delay is slept without the lock so the test can
    // read running while this call is in flight, and only then the frame is recorded.
    static void OnFrame(PLAY2_HANDLE file, const Play2FrameInfo* frame, void* user) {
        auto* self = static_cast<DecodeWatch*>(user);
        {
            std::lock_guard lock(self->mutex);
            ++self->running;
        }
        std::this_thread::sleep_for(self->delay);
        std::lock_guard lock(self->mutex);
        EXPECT_EQ(file, self->file);
        // Any call that arrives after the unregister below is counted here.
        if (self->unregistered) ++self->callsAfterUnregister;
        self->frames.push_back(*frame);
        self->hadPicture.push_back(frame->picture != nullptr);
        self->thread = std::this_thread::get_id();
        // Only the first picture with a nonzero size triggers the unregister; audio records and
        // earlier calls are merely recorded.
        if (self->unregisterAtPicture && frame->type == PLAY2_FRAME_PICTURE && frame->width > 0 &&
            frame->height > 0 && !self->unregistered) {
            // Unregistering from inside the callback must succeed, unlike Play, Stop and Close,
            // which the test further down sees refused from there.
            EXPECT_EQ(KX_PLAY2_RegisterDecodeCallback(file, 0, nullptr, nullptr), PLAY_OK);
            self->unregistered = true;
        }
        --self->running;
        self->changed.notify_all();
    }

    // The predicate runs under the watch's mutex, so it may read the shared fields directly.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, done);
    }
};

TEST_F(FileInformationTest, FirstPictureOnALibraryThreadThenNoFurtherCall) {
    recording::PatternOptions opt;
    opt.width = 704;
    opt.height = 288;
    // With a 200 ms audio lead, audio records are delivered before the first picture.
    opt.audioLeadMs = 200;  // audio records come first
    const auto path = Pattern(opt);
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    DecodeWatch watch;
    watch.file = file.get();
    watch.unregisterAtPicture = true;
    ASSERT_EQ(KX_PLAY2_RegisterDecodeCallback(file.get(), 0, &DecodeWatch::OnFrame, &watch), PLAY_OK);
    ASSERT_EQ(KX_PLAY2_Play(file.get()), PLAY_OK);
    ASSERT_TRUE(watch.WaitFor([&] { return watch.unregistered; }));
    ASSERT_EQ(KX_PLAY2_Stop(file.get()), PLAY_OK);

    // Stop has returned, but the lock is still taken to read fields written on the library's
    // thread.
    std::lock_guard lock(watch.mutex);
    EXPECT_NE(watch.thread, std::this_thread::get_id());
    EXPECT_EQ(watch.callsAfterUnregister, 0);
    // At least one audio record plus the picture at which the callback unregistered.
    ASSERT_GE(watch.frames.size(), 2u);
    // Audio first, then the first picture at its delivered size.
    EXPECT_EQ(watch.frames.front().type, PLAY2_FRAME_AUDIO);
    EXPECT_FALSE(watch.hadPicture.front());
    // The picture is the last frame seen, because no call followed the unregister.
    const Play2FrameInfo& picture = watch.frames.back();
    EXPECT_EQ(picture.type, PLAY2_FRAME_PICTURE);
    EXPECT_EQ(picture.width, 704);
    // 288 recorded rows arrive doubled to 576.
    EXPECT_EQ(picture.height, 576);
    // The first picture comes 200 ms after the first record, matching the audio lead.
    EXPECT_EQ(picture.timestamp, 200);
    EXPECT_TRUE(watch.hadPicture.back());
}

TEST_F(FileInformationTest, StopJoinsTheCallbackAndRewinds) {
    recording::PatternOptions opt = Small();
    const auto path = Pattern(opt);
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    DecodeWatch watch;
    watch.file = file.get();
    // 2 ms per call makes it likely that Stop arrives while a call is in progress.
    watch.delay = 2ms;
    ASSERT_EQ(KX_PLAY2_RegisterDecodeCallback(file.get(), 0, &DecodeWatch::OnFrame, &watch), PLAY_OK);

    // Two passes on one registration: Play after Stop starts again, with the callback still
    // registered.
    for (const size_t stopAfter : {3u, 10u}) {
        SCOPED_TRACE(stopAfter);
        ASSERT_EQ(KX_PLAY2_Play(file.get()), PLAY_OK);
        ASSERT_TRUE(watch.WaitFor([&] { return watch.frames.size() >= stopAfter; }));
        ASSERT_EQ(KX_PLAY2_Stop(file.get()), PLAY_OK);
        std::unique_lock lock(watch.mutex);
        // Zero here means Stop waited for the running call to finish instead of returning under
        // it.
        EXPECT_EQ(watch.running, 0) << "a callback still ran after Stop returned";
        const size_t seen = watch.frames.size();
        lock.unlock();
        // The lock is released for 20 ms so that a late call, if any, could still record a frame.
        std::this_thread::sleep_for(20ms);
        lock.lock();
        EXPECT_EQ(watch.frames.size(), seen) << "a callback came after Stop";
        // Each pass starts at the first record.
        EXPECT_EQ(watch.frames.front().timestamp, 0);
        watch.frames.clear();
    }
    // To the end without a stop: every record once, then nothing.
    watch.delay = 0us;
    ASSERT_EQ(KX_PLAY2_Play(file.get()), PLAY_OK);
    // Read back from the file, counting audio and video records, since the callback receives both.
    const size_t records = recording::ReadRecording(path).frames.size();
    ASSERT_TRUE(watch.WaitFor([&] { return watch.frames.size() >= records; }));
    EXPECT_EQ(KX_PLAY2_Stop(file.get()), PLAY_OK);
    std::lock_guard lock(watch.mutex);
    // Exactly the record count: each record once, none repeated after the end.
    EXPECT_EQ(watch.frames.size(), records);
}

TEST_F(FileInformationTest, IndexCompletedOncePerRegistrationBeforeOrAfterCompletion) {
    recording::PatternOptions opt = Small();
    opt.seconds = 4;
    // Eight audio samples per record give many records, so indexing takes long enough for the
    // early registration to come first.
    opt.audioFrameSamples = 8;  // many small records: the index takes a while
    const auto path = Pattern(opt);

    // Registered at once, most likely before the index is complete.
    IndexWatch early;
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(file.get(), &IndexWatch::OnCompleted, &early),
              PLAY_OK);
    ASSERT_TRUE(early.WaitForCalls(1));
    // The queries answer once the callback has come.
    uint32_t frames = 0;
    EXPECT_EQ(KX_PLAY2_GetFileVideoFrameCount(file.get(), &frames), PLAY_OK);
    // 4 s at the default 25 pictures per second gives 100.
    EXPECT_EQ(frames, 100u);

    // Registered when the index is long complete: called all the same.
    IndexWatch late;
    ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(file.get(), &IndexWatch::OnCompleted, &late),
              PLAY_OK);
    ASSERT_TRUE(late.WaitForCalls(1));
    // Close joins the library's threads: no call can follow.
    file.reset();
    // Exactly one call per registration, whether it came before or after completion.
    EXPECT_EQ(early.Calls(), 1);
    EXPECT_EQ(late.Calls(), 1);
    EXPECT_NE(early.thread, std::this_thread::get_id());
    EXPECT_NE(late.thread, std::this_thread::get_id());
}

// A caller that does not wait sees the index's queries fail until it is complete, never half a count.
TEST_F(FileInformationTest, QueriesBeforeTheIndexFailOrAreComplete) {
    recording::PatternOptions opt = Small();
    opt.audioFrameSamples = 8;
    const recording::Recording rec = recording::MakePattern(opt);
    const auto path = Write(rec);
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    int64_t size = 0;
    EXPECT_EQ(KX_PLAY2_GetFileSize(file.get(), &size), PLAY_OK) << "known at once";
    EXPECT_EQ(size, static_cast<int64_t>(std::filesystem::file_size(path)));
    // Polling stops with a failure after kDeadline instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        // A value no answer gives, used to see whether a failed query wrote to its output.
        uint32_t frames = 12345;
        const int result = KX_PLAY2_GetFileVideoFrameCount(file.get(), &frames);
        if (result == PLAY_OK) {
            EXPECT_EQ(frames, VideoFrames(rec));
            break;
        }
        // While the index is incomplete the only accepted failure is PLAY_E_STATE.
        EXPECT_EQ(result, PLAY_E_STATE);
        EXPECT_EQ(frames, 12345u) << "a failed query leaves its value alone";
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
        std::this_thread::sleep_for(1ms);
    }
}

// Calls that would wait for the callback's own thread are refused from inside it.
TEST_F(FileInformationTest, CallbacksCannotStopOrCloseTheirOwnFile) {
    // A 0.2 s pattern keeps the run short.
    const auto path = Pattern(Small(0.2));
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    struct Results {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> decode;  // Play, Stop, Close from the decode callback
        std::vector<int> index;   // the same from the index callback
    } results;
    // Play, Stop and Close, in that order, so each result sits at a known position.
    const auto tryAll = [](PLAY2_HANDLE f) {
        return std::vector<int>{KX_PLAY2_Play(f), KX_PLAY2_Stop(f), KX_PLAY2_Close(f)};
    };
    // The callbacks below are capture-less lambdas passed as function pointers, so they reach
    // tryAll through this static pointer instead of a capture.
    static decltype(tryAll)* s_tryAll = &tryAll;
    ASSERT_EQ(KX_PLAY2_RegisterDecodeCallback(
                  file.get(), 0,
                  [](PLAY2_HANDLE f, const Play2FrameInfo*, void* user) {
                      auto* r = static_cast<Results*>(user);
                      // Unregistering first keeps any later decode call from running the three
                      // calls again.
                      KX_PLAY2_RegisterDecodeCallback(f, 0, nullptr, nullptr);
                      std::vector<int> got = (*s_tryAll)(f);
                      std::lock_guard lock(r->mutex);
                      r->decode = got;
                      r->changed.notify_all();
                  },
                  &results),
              PLAY_OK);
    ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(
                  file.get(),
                  [](PLAY2_HANDLE f, void* user) {
                      auto* r = static_cast<Results*>(user);
                      // The index callback is not unregistered; it runs once per registration
                      // anyway.
                      std::vector<int> got = (*s_tryAll)(f);
                      std::lock_guard lock(r->mutex);
                      r->index = got;
                      r->changed.notify_all();
                  },
                  &results),
              PLAY_OK);
    ASSERT_EQ(KX_PLAY2_Play(file.get()), PLAY_OK);
    std::unique_lock lock(results.mutex);
    // Both callbacks must have run their attempts before the results are compared.
    ASSERT_TRUE(results.changed.wait_for(lock, kDeadline,
                                         [&] { return !results.decode.empty() && !results.index.empty(); }));
    const std::vector<int> refused(3, PLAY_E_STATE);
    EXPECT_EQ(results.decode, refused);
    EXPECT_EQ(results.index, refused);
    lock.unlock();
    // release hands the handle over so FilePtr does not close it a second time; success here shows
    // the Close attempted inside the callbacks left the file open.
    EXPECT_EQ(KX_PLAY2_Close(file.release()), PLAY_OK) << "the file is still open";
}

TEST_F(FileInformationTest, OpenFailsForWhatIsNoRecording) {
    const auto empty = m_tmp / "empty.mvr";
    WriteBytes(empty, {});
    const auto text = m_tmp / "text.mvr";
    WriteBytes(text, std::vector<uint8_t>(64, 'a'));
    const struct {
        std::filesystem::path path;
        int result;
    } cases[] = {
        {m_tmp / "missing.mvr", PLAY_E_OPEN},
        {m_tmp.Path(), PLAY_E_OPEN},
        {empty, PLAY_E_FORMAT},
        {text, PLAY_E_FORMAT},
    };
    for (const auto& c : cases) {
        FilePtr file;
        EXPECT_EQ(OpenFile(c.path, file), c.result) << c.path;
    }
    // The handle starts non-null to show that a rejected call still sets it to null.
    PLAY2_HANDLE handle = reinterpret_cast<PLAY2_HANDLE>(1);
    EXPECT_EQ(KX_PLAY2_OpenFileW(&handle, nullptr), PLAY_E_INVALID_ARG);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(KX_PLAY2_OpenFileW(nullptr, L"/tmp/x.mvr"), PLAY_E_INVALID_ARG);
    // An empty path counts as a file that cannot be opened, not as an invalid argument.
    EXPECT_EQ(KX_PLAY2_OpenFileW(&handle, L""), PLAY_E_OPEN);
}

TEST_F(FileInformationTest, HandlesThatAreNoOpenFileAndNullOutputsAreRefused) {
    const auto path = Pattern(Small(0.2));
    FilePtr file;
    ASSERT_EQ(OpenFile(path, file), PLAY_OK);
    WaitForIndex(file.get());
    int32_t w = 0;
    float rate = 0;
    int64_t size = 0;
    uint32_t n = 0;
    // Each getter rejects a null output, with either of the two outputs null for the picture size.
    EXPECT_EQ(KX_PLAY2_GetPictureSize(file.get(), nullptr, &w), PLAY_E_INVALID_ARG);
    EXPECT_EQ(KX_PLAY2_GetPictureSize(file.get(), &w, nullptr), PLAY_E_INVALID_ARG);
    EXPECT_EQ(KX_PLAY2_GetVideoFrameRate(file.get(), nullptr), PLAY_E_INVALID_ARG);
    EXPECT_EQ(KX_PLAY2_GetFileSize(file.get(), nullptr), PLAY_E_INVALID_ARG);
    EXPECT_EQ(KX_PLAY2_GetFileVideoFrameCount(file.get(), nullptr), PLAY_E_INVALID_ARG);
    EXPECT_EQ(KX_PLAY2_GetFileDuration(file.get(), nullptr), PLAY_E_INVALID_ARG);

    // A player of the other interface is no open file here.
    PlayerPtr player;
    ASSERT_EQ(CreatePlayer(path, player), PLAY_OK);
    // A handle that was valid and has been closed; release keeps FilePtr from closing it again.
    PLAY2_HANDLE closed = nullptr;
    {
        FilePtr other;
        ASSERT_EQ(OpenFile(path, other), PLAY_OK);
        closed = other.release();
        ASSERT_EQ(KX_PLAY2_Close(closed), PLAY_OK);
    }
    // Four handles that are no open file: null, the address of a local int, a player of the other
    // interface, and the closed file.
    for (PLAY2_HANDLE bad : {static_cast<PLAY2_HANDLE>(nullptr), static_cast<PLAY2_HANDLE>(&w),
                             static_cast<PLAY2_HANDLE>(player.get()), closed}) {
        // Even unregistering, with a null function, is refused for such a handle.
        EXPECT_EQ(KX_PLAY2_RegisterDecodeCallback(bad, 0, nullptr, nullptr), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_Play(bad), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_Stop(bad), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(bad, nullptr, nullptr), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_GetPictureSize(bad, &w, &w), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_GetVideoFrameRate(bad, &rate), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_GetFileSize(bad, &size), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_GetFileVideoFrameCount(bad, &n), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_GetFileDuration(bad, &n), PLAY_E_INVALID_ARG);
        EXPECT_EQ(KX_PLAY2_Close(bad), PLAY_E_INVALID_ARG);
    }
}

// Close at any moment of the index and of decoding: it returns, and nothing is called afterwards (the
// sanitizer runs judge the threads).
TEST_F(FileInformationTest, CloseAtRandomMoments) {
    recording::PatternOptions opt = Small();
    opt.audioFrameSamples = 8;
    const auto path = Pattern(opt);
    // A fixed seed makes the sequence of sleeps the same on every run.
    std::mt19937 random(12);
    for (int round = 0; round < 30; ++round) {
        FilePtr file;
        ASSERT_EQ(OpenFile(path, file), PLAY_OK);
        DecodeWatch decode;
        decode.file = file.get();
        IndexWatch index;
        ASSERT_EQ(KX_PLAY2_RegisterDecodeCallback(file.get(), 0, &DecodeWatch::OnFrame, &decode), PLAY_OK);
        ASSERT_EQ(KX_PLAY2_RegisterFileIndexCompletedCallback(file.get(), &IndexWatch::OnCompleted, &index),
                  PLAY_OK);
        // Even rounds also decode; odd rounds close while only the index is running.
        if (round % 2 == 0) {
            ASSERT_EQ(KX_PLAY2_Play(file.get()), PLAY_OK);
        }
        // 0 to 2999 microseconds, so Close falls at a different point of the work each round.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        // release hands the handle to Close directly, so FilePtr does not close it a second time.
        ASSERT_EQ(KX_PLAY2_Close(file.release()), PLAY_OK);
        std::lock_guard lock(decode.mutex);
        EXPECT_EQ(decode.running, 0);
        // At most one index call, and none if Close came before the index was complete.
        EXPECT_LE(index.Calls(), 1);
    }
}

}  // namespace
