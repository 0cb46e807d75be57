// Faults during a conversion, through each writer: a full disk, the output folder removed, the source
// removed or truncated, a read-only output file in place. The faulty task ends as failed (or, where nothing
// is lost, as complete), and the next task converts whole in the same process: no fault leaves state behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "ChildProcess.h"
#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"
#include "MediaProbe.h"
#include "SelfPausing.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

namespace fs = std::filesystem;

template <typename Writer>
const char* Extension();
template <>
const char* Extension<CConvertMkv>() {
    return ".mkv";
}
template <>
const char* Extension<CConvertMp4>() {
    return ".mp4";
}
template <>
const char* Extension<CConvertAvi>() {
    return ".avi";
}

// About 4 MB, so that the library has read only its first part when the conversion pauses at frame 20 (it
// reads a mebibyte at a time).
recording::Recording FaultRecording() {
    recording::PatternOptions opt;
    opt.width = 176;
    opt.height = 144;
    opt.seconds = 4;
    opt.gop = 10;
    return WithFiller(recording::MakePattern(opt), 40000);
}
constexpr std::int64_t kPictures = 100;  // 4 s at 25 pictures a second
constexpr int kPauseAt = 20;

template <typename Writer>
int Convert(const fs::path& source, const fs::path& output) {
    return RunToEnd(std::make_unique<Writer>(source.wstring().c_str(), output.wstring().c_str()));
}

// What a child reports: the faulty task's progress and the next task's.
int ChildResult(int faulty, int next) {
    return (faulty == CONVERT_PROGRESS_FAILED ? 1 : 0) | (next == 100 ? 2 : 0);
}

template <typename Writer>
class FaultDuringRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<kxtest::TempFolder>();
        s_source = *s_folder / "source.mivr";
        recording::WriteRecording(s_source, FaultRecording());
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    fs::path Output(const std::string& name) const { return m_tmp / (name + Extension<Writer>()); }
    fs::path CopyOfSource(const std::string& name) const {
        const fs::path copy = m_tmp / (name + ".mivr");
        fs::copy_file(s_source, copy);
        return copy;
    }

    // The next task of the run: the whole recording, every picture, a clean decode.
    static void ExpectWhole(const fs::path& output) {
        EXPECT_EQ(kxtest::CountDecodedFrames(output, 0), kPictures);
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
    }

    // Converts a copy of the source, pausing at a known frame to apply the fault, then resuming.
    int ConvertWithFaultMidRun(const fs::path& source, const fs::path& output,
                               const std::function<void()>& fault) {
        int progress = CONVERT_PROGRESS_FAILED;
        {
            SelfPausing<Writer> convert(source, output, kPauseAt, kPauseAt);
            if (!convert.Start()) return convert.GetProgress();
            EXPECT_TRUE(WaitForSelfPause(convert, 0)) << "the conversion ended before frame " << kPauseAt;
            fault();
            progress = convert.Start() ? WaitForProgressEnd(convert) : convert.GetProgress();
        }
        return progress;
    }

    static inline std::unique_ptr<kxtest::TempFolder> s_folder;
    static inline fs::path s_source;
    kxtest::TempFolder m_tmp;
};

struct WriterNames {
    template <typename T>
    static std::string GetName(int) {
        return std::string(Extension<T>() + 1);
    }
};

using Writers = ::testing::Types<CConvertMkv, CConvertMp4, CConvertAvi>;
TYPED_TEST_SUITE(FaultDuringRunTest, Writers, WriterNames);

TYPED_TEST(FaultDuringRunTest, MidRunFaultsFailTheTaskAndTheNextConverts) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& source, const fs::path& output)> fault;
        int progress;  // what the faulty task must end with
    };
    const Case cases[] = {
        // The file is gone from the folder, and with it every byte written after the fault.
        {"output folder removed",
         [](const fs::path&, const fs::path& out) { fs::remove_all(out.parent_path()); },
         CONVERT_PROGRESS_FAILED},
        // The library had read only the start: the rest is lost, which is no complete conversion.
        {"source truncated",
         [](const fs::path& src, const fs::path&) { fs::resize_file(src, fs::file_size(src) * 6 / 10); },
         CONVERT_PROGRESS_FAILED},
        // An open file keeps its data when its name goes: every byte is still read, nothing is lost.
        {"source removed", [](const fs::path& src, const fs::path&) { fs::remove(src); },
         CONVERT_PROGRESS_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = this->CopyOfSource(c.name);
        fs::create_directory(this->m_tmp / c.name);
        const fs::path output = this->m_tmp / c.name / (std::string("out") + Extension<TypeParam>());
        EXPECT_EQ(this->ConvertWithFaultMidRun(source, output, [&] { c.fault(source, output); }), c.progress);
        if (c.progress == CONVERT_PROGRESS_DONE) this->ExpectWhole(output);
        const fs::path next = this->Output(std::string("next after ") + c.name);
        ASSERT_EQ(Convert<TypeParam>(this->s_source, next), CONVERT_PROGRESS_DONE);
        this->ExpectWhole(next);
    }
}

// A disk that fills up during the run: a file-size limit in a child process, with SIGXFSZ ignored so that
// the write fails with EFBIG as on a full disk. The next task, with the limit lifted, converts whole.
TYPED_TEST(FaultDuringRunTest, FullDiskFailsTheTaskAndTheNextConverts) {
    const fs::path full = this->Output("full");
    const fs::path next = this->Output("next");
    const int result = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit small{256 * 1024, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
        const int faulty = Convert<TypeParam>(this->s_source, full);
        setrlimit(RLIMIT_FSIZE, &limit);
        return ChildResult(faulty, Convert<TypeParam>(this->s_source, next));
    });
    EXPECT_EQ(result & 1, 1) << "the task on the full disk did not fail (child result " << result << ")";
    ASSERT_EQ(result & 2, 2) << "the next task did not convert (child result " << result << ")";
    this->ExpectWhole(next);
}

// A read-only file where the output goes: the task fails and leaves the file as it was. The superuser
// writes into any file, so the child drops to an unprivileged user first.
TYPED_TEST(FaultDuringRunTest, ReadOnlyOutputFileFailsTheTaskAndTheNextConverts) {
    const fs::path folder = this->m_tmp / "shared";
    fs::create_directory(folder);
    const fs::path source = folder / "source.mivr";
    fs::copy_file(this->s_source, source);
    const fs::path readOnly = folder / (std::string("read-only") + Extension<TypeParam>());
    std::ofstream(readOnly) << "someone else's file";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path next = folder / (std::string("next") + Extension<TypeParam>());
    if (geteuid() == 0) {
        fs::permissions(this->m_tmp.Path(), fs::perms::all);
        fs::permissions(folder, fs::perms::all);
        fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const int result = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        const int faulty = Convert<TypeParam>(source, readOnly);
        return ChildResult(faulty, Convert<TypeParam>(source, next));
    });
    ASSERT_NE(result, 100) << "could not drop the superuser's rights";
    EXPECT_EQ(result & 1, 1) << "the task did not fail (child result " << result << ")";
    std::ifstream in(readOnly);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's file");
    ASSERT_EQ(result & 2, 2) << "the next task did not convert (child result " << result << ")";
    this->ExpectWhole(next);
}

}  // namespace
