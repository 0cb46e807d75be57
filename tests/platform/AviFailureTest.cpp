// Calls the AVI writer refuses, and outputs that refuse data: each fails its call, crashes nothing, and
// what was written before stays a readable file where the output still takes data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "AviTestSupport.h"
#include "MediaProbe.h"
#include "TempFolder.h"

namespace avitest {
namespace {

using kxtest::TempFolderTest;

class AviFailureTest : public TempFolderTest {};

// A file-size limit on this process while it lives, with SIGXFSZ ignored so that a write past it fails
// with EFBIG as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &m_previousAction), 0);
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_previous), 0);
        rlimit small = m_previous;
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }

  private:
    struct sigaction m_previousAction {};
    rlimit m_previous{};
};

TEST_F(AviFailureTest, OpenRefusals) {
    const auto inMissingFolder = Wide(m_tmp / "missing" / "out.avi");
    const auto good = Wide(m_tmp / "out.avi");
    const auto folder = Wide(m_tmp.Path());
    const struct {
        const char* what;
        const wchar_t* path;
        UINT mode;
        const void* handler;
        HRESULT result;
    } cases[] = {
        {"missing folder", inMissingFolder.c_str(), OF_WRITE | OF_CREATE, nullptr, AVIERR_FILEOPEN},
        {"folder as file", folder.c_str(), OF_WRITE | OF_CREATE, nullptr, AVIERR_FILEOPEN},
        {"no path", nullptr, OF_WRITE | OF_CREATE, nullptr, AVIERR_BADPARAM},
        {"empty path", L"", OF_WRITE | OF_CREATE, nullptr, AVIERR_FILEOPEN},
        {"reading", good.c_str(), OF_READ, nullptr, AVIERR_UNSUPPORTED},
        {"writing without creating", good.c_str(), OF_WRITE, nullptr, AVIERR_UNSUPPORTED},
        {"handler class", good.c_str(), OF_WRITE | OF_CREATE, &good, AVIERR_BADPARAM},
    };
    for (const auto& c : cases) {
        PAVIFILE file = reinterpret_cast<PAVIFILE>(&file);
        EXPECT_EQ(AVIFileOpenW(&file, c.path, c.mode, c.handler), c.result) << c.what;
        EXPECT_EQ(file, nullptr) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "out.avi"));
    EXPECT_EQ(AVIFileOpenW(nullptr, good.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
}

// AVIFileStat names the file being written by its descriptor: a file that has taken its name since is not it.
TEST_F(AviFailureTest, StatGivesTheFileOpenedWhateverTakesItsName) {
    const auto path = m_tmp / "out.avi";
    const auto other = m_tmp / "other";
    std::ofstream(other) << "other";
    AviOutput out;
    ASSERT_NO_FATAL_FAILURE(OpenAvi(path, 176, 144, out));
    struct stat named {};
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    std::filesystem::rename(other, path);
    struct stat opened {};
    ASSERT_EQ(AVIFileStat(out.file.get(), &opened), AVIERR_OK);
    EXPECT_EQ(opened.st_dev, named.st_dev);
    EXPECT_EQ(opened.st_ino, named.st_ino);
    EXPECT_EQ(AVIFileStat(nullptr, &opened), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileStat(out.file.get(), nullptr), AVIERR_BADPARAM);
}

// Refused calls change nothing: the file written around them is whole.
TEST_F(AviFailureTest, RefusedCallsLeaveTheFileWhole) {
    const auto path = m_tmp / "out.avi";
    const std::vector<std::uint8_t> frame(100, 7);
    {
        AviOutput out;
        ASSERT_NO_FATAL_FAILURE(OpenAvi(path, 176, 144, out));
        PAVISTREAM stream = nullptr;
        AVISTREAMINFOW noRate = VideoInfo(0, 176, 144);
        EXPECT_EQ(AVIFileCreateStreamW(out.file.get(), &stream, &noRate), AVIERR_BADPARAM);
        EXPECT_EQ(AVIFileCreateStreamW(out.file.get(), &stream, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIFileCreateStreamW(nullptr, &stream, &noRate), AVIERR_BADPARAM);
        EXPECT_EQ(stream, nullptr);
        const WAVEFORMATEX alaw = AlawFormat();
        EXPECT_EQ(AVIStreamSetFormat(out.audio.get(), 1, &alaw, sizeof alaw), AVIERR_UNSUPPORTED);
        EXPECT_EQ(AVIStreamSetFormat(out.audio.get(), 0, nullptr, sizeof alaw), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamSetFormat(out.audio.get(), 0, &alaw, 0), AVIERR_BADPARAM);

        LONG samples = -1, bytes = -1;
        EXPECT_EQ(AVIStreamWrite(out.video.get(), 0, 1, nullptr, 3, AVIIF_KEYFRAME, &samples, &bytes),
                  AVIERR_BADPARAM);
        EXPECT_EQ(samples, 0);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(AVIStreamWrite(out.video.get(), 0, 1, frame.data(), -1, 0, nullptr, nullptr),
                  AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(out.video.get(), -1, 1, frame.data(), 10, 0, nullptr, nullptr),
                  AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(nullptr, 0, 1, frame.data(), 10, 0, nullptr, nullptr), AVIERR_BADPARAM);

        EXPECT_EQ(AVIStreamWrite(out.audio.get(), 0, 1, frame.data(), 99, 0, &samples, &bytes), AVIERR_OK);
        EXPECT_EQ(samples, 99);
        EXPECT_EQ(bytes, 99);
        // Streams and formats are fixed once a chunk is written.
        EXPECT_EQ(AVIStreamSetFormat(out.audio.get(), 0, &alaw, sizeof alaw), AVIERR_UNSUPPORTED);
        const AVISTREAMINFOW audio = AudioInfo();
        EXPECT_EQ(AVIFileCreateStreamW(out.file.get(), &stream, &audio), AVIERR_UNSUPPORTED);
        EXPECT_EQ(stream, nullptr);
    }
    const auto packets = kxtest::ProbePackets(path, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size, 99);
    EXPECT_TRUE(kxtest::ProbePackets(path, 0).empty());
}

TEST_F(AviFailureTest, SamplesMustBeWhole) {
    AviOutput out;
    ASSERT_NO_FATAL_FAILURE(OpenAvi(m_tmp / "out.avi", 176, 144, out));
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOW pcm = AudioInfo();
    pcm.dwSampleSize = 2;
    // A second audio stream is refused neither here nor by the reader; its writes are.
    ASSERT_EQ(AVIFileCreateStreamW(out.file.get(), &stream, &pcm), AVIERR_OK);
    const StreamPtr owned(stream);
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, bytes, 3, 0, nullptr, nullptr), AVIERR_BADSIZE);
    LONG samples = 0;
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, bytes, 2, 0, &samples, nullptr), AVIERR_OK);
    EXPECT_EQ(samples, 1);
}

// An output that takes no data (a full disk from the start) fails the first write, and every later one.
TEST_F(AviFailureTest, OutputThatTakesNothingFailsTheFirstWrite) {
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenW(&file, L"/dev/full", OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AviOutput out;
    out.file.reset(file);
    PAVISTREAM stream = nullptr;
    const AVISTREAMINFOW video = VideoInfo(2500, 176, 144);
    ASSERT_EQ(AVIFileCreateStreamW(file, &stream, &video), AVIERR_OK);
    out.video.reset(stream);
    const std::vector<std::uint8_t> frame(1000, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AVIStreamWrite(stream, i, 1, frame.data(), 1000, AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_FILEWRITE)
            << i;
    }
}

// The disk fills up part of the way: the write that meets it fails, and so does every later one, since
// the indexes could no longer name the chunks. What was written is still completed as far as it goes.
TEST_F(AviFailureTest, DiskFullPartOfTheWay) {
    const std::vector<std::uint8_t> frame(10001, 3);
    int accepted = 0;
    HRESULT result = AVIERR_OK;
    {
        const FileSizeLimit limit(2 * 1024 * 1024);
        AviOutput out;
        ASSERT_NO_FATAL_FAILURE(OpenAvi(m_tmp / "out.avi", 176, 144, out));
        for (int i = 0; i < 1000 && result == AVIERR_OK; ++i) {
            result = AVIStreamWrite(out.video.get(), i, 1, frame.data(), static_cast<LONG>(frame.size()),
                                    AVIIF_KEYFRAME, nullptr, nullptr);
            accepted += result == AVIERR_OK;
        }
        EXPECT_EQ(AVIStreamWrite(out.audio.get(), 0, 1, frame.data(), 10, 0, nullptr, nullptr),
                  AVIERR_FILEWRITE);
    }
    EXPECT_EQ(result, AVIERR_FILEWRITE);
    // Every chunk that the limit leaves room for is accepted; the writer's buffer (256 KiB) may accept a
    // few more before it meets the limit.
    EXPECT_GT(accepted, 150);
    EXPECT_LE(accepted, (2 * 1024 * 1024 + 256 * 1024) / 10009 + 1);
}

// Chunks that the writer still buffers, its indexes and its final header reach the file only with the last
// release: a disk that cannot take them makes that release, whichever reference it drops, report the
// failure; with room for them it reports 0 references left.
TEST_F(AviFailureTest, TheLastReleaseReportsACompletionThatCouldNotBeWritten) {
    const std::vector<std::uint8_t> frame(10000, 5);
    const struct {
        const char* what;
        rlim_t limit;
        bool fileLast;
        ULONG result;
    } cases[] = {
        {"room for all, the file released last", 4 * 1024 * 1024, true, 0},
        {"room for all, a stream released last", 4 * 1024 * 1024, false, 0},
        {"full disk, the file released last", 100 * 1000, true, AVIFILE_RELEASE_FAILED},
        {"full disk, a stream released last", 100 * 1000, false, AVIFILE_RELEASE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ULONG last = 1;
        {
            const FileSizeLimit limit(c.limit);
            AviOutput out;
            ASSERT_NO_FATAL_FAILURE(OpenAvi(m_tmp / "out.avi", 176, 144, out));
            // 200 kB: the header goes out with the first chunk, the chunks stay in the writer's buffer.
            for (LONG i = 0; i < 20; ++i) {
                ASSERT_EQ(AVIStreamWrite(out.video.get(), i, 1, frame.data(), static_cast<LONG>(frame.size()),
                                         AVIIF_KEYFRAME, nullptr, nullptr),
                          AVIERR_OK);
            }
            EXPECT_EQ(AVIStreamRelease(out.audio.release()), 0u);
            if (c.fileLast) {
                EXPECT_EQ(AVIStreamRelease(out.video.release()), 0u);
                last = AVIFileRelease(out.file.release());
            } else {
                EXPECT_EQ(AVIFileRelease(out.file.release()), 1u);
                last = AVIStreamRelease(out.video.release());
            }
        }
        EXPECT_EQ(last, c.result);
        if (c.result == 0) {
            EXPECT_EQ(ReadRiffFile(m_tmp / "out.avi").error, "");
        }
    }
}

}  // namespace
}  // namespace avitest
