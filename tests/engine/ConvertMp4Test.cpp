// Recordings converted to MP4, each file read back with ffprobe and ffmpeg and held against what the
// recording alone says it must contain: what only the MP4 writer is asked (its video's own speed, its
// temporary audio file). The cases every writer is asked are in ConvertEachWriterTest.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ConvertMp4.h"
#include "MediaProbe.h"
#include "Mp4Expectation.h"
#include "TempFolder.h"
#include "TestMedia.h"

namespace {

using recording::PatternOptions;
using recording::Recording;

class ConvertMp4Test : public kxtest::TempFolderTest {};

// The video lasts as long as the recording's pictures by their own clock, whatever the rate.
TEST_F(ConvertMp4Test, VideoPlaysAtItsOwnSpeed) {
    const struct {
        const char* name;
        PatternOptions opt;
    } rows[] = {
        {"12.5 fps", With(QcifPattern(4), [](auto& o) { o.frameRate = 12.5; })},
        {"25 fps", QcifPattern(4)},
        {"30 fps", With(QcifPattern(4), [](auto& o) { o.frameRate = 30; })},
        {"30 fps re-encoded", With(QcifPattern(4),
                                   [](auto& o) {
                                       o.frameRate = 30;
                                       o.videoCodec = VIDEO_CODEC_H264_ALT;
                                   })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = m_tmp / "out.mp4";
        const auto source = WriteRecordingAt(m_tmp / "source.mivr", recording::MakePattern(row.opt));
        ASSERT_EQ(ConvertToMp4(source, out), CONVERT_PROGRESS_DONE);
        EXPECT_EQ(kxtest::DecodeCheck(out), "");
        EXPECT_EQ(kxtest::PlayCheck(out), "");
        const auto streams = kxtest::ProbeStreams(out);
        ASSERT_EQ(streams.size(), 2u);
        ASSERT_TRUE(streams[0].duration);
        EXPECT_NEAR(*streams[0].duration, row.opt.seconds, 1.0 / row.opt.frameRate);
        EXPECT_EQ(kxtest::CountDecodedFrames(out, 0), std::llround(row.opt.seconds * row.opt.frameRate));
    }
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the temporary file looks like while the probe fills it: the descriptors this process holds on files
// in `folder`, with their permission bits and link counts.
struct OpenTempFile {
    unsigned mode;
    nlink_t links;
};

class ProbeWatchingMp4 : public CConvertMp4 {
  public:
    ProbeWatchingMp4(const std::filesystem::path& src, const std::filesystem::path& dst,
                     std::filesystem::path folder)
        : CConvertMp4(src.wstring().c_str(), dst.wstring().c_str()), m_folder(std::move(folder)) {}
    ~ProbeWatchingMp4() override { Close(); }

    std::vector<OpenTempFile> seen;  // at the first audio frame of the probe; window thread

  protected:
    bool OnProbeAudioFrame(const DecodedFrame* frame) override {
        if (m_bFirst) {
            m_bFirst = false;
            for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
                std::error_code error;
                const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
                struct stat st {};
                if (!error && target.starts_with(m_folder.string() + "/") &&
                    stat(fd.path().c_str(), &st) == 0) {
                    seen.push_back({st.st_mode & 07777u, st.st_nlink});
                }
            }
        }
        return CConvertMp4::OnProbeAudioFrame(frame);
    }

  private:
    const std::filesystem::path m_folder;
    bool m_bFirst = true;
};

// The temporary audio file: never under a name another user could plant a link at, never left behind, and
// a temporary folder that cannot take it fails the task before anything is written.
TEST_F(ConvertMp4Test, TemporaryFileIsPrivateAndNeverLeftBehind) {
    const auto tmpdir = m_tmp / "tmpdir";
    std::filesystem::create_directory(tmpdir);
    const ScopedTmpDir scoped(tmpdir);
    const auto source = m_tmp / "source.mivr";
    recording::WriteRecording(source, recording::MakePattern(QcifPattern(2)));

    // The name an earlier version used: the temporary folder, "tmp" and the process id in hex.
    char oldName[32];
    std::snprintf(oldName, sizeof oldName, "tmp%x", static_cast<unsigned>(getpid()));
    const auto victim = m_tmp / "victim";
    std::ofstream(victim) << "not to be touched";
    std::filesystem::create_symlink(victim, tmpdir / oldName);

    struct Case {
        const char* name;
        std::filesystem::path output;
        int progress;
    };
    const Case cases[] = {
        {"success", m_tmp / "out.mp4", CONVERT_PROGRESS_DONE},
        {"unwritable output", m_tmp / "missing" / "out.mp4", CONVERT_PROGRESS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(ConvertToMp4(source, c.output), c.progress);
        EXPECT_EQ(FolderEntries(tmpdir), std::vector<std::string>{oldName});
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(tmpdir / oldName));

    // While it is filled: one file in the temporary folder, readable and writable by the user alone, and
    // without a name that anyone could open or that could outlive the conversion.
    {
        ProbeWatchingMp4 convert(source, m_tmp / "watched.mp4", tmpdir);
        ASSERT_TRUE(convert.Start());
        EXPECT_EQ(WaitForProgressEnd(convert), CONVERT_PROGRESS_DONE);
        ASSERT_EQ(convert.seen.size(), 1u);
        EXPECT_EQ(convert.seen[0].mode, 0600u);
        EXPECT_EQ(convert.seen[0].links, 0u);
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not to be touched");

    // A temporary folder that does not exist.
    const ScopedTmpDir missing(m_tmp / "no-such-folder");
    {
        CConvertMp4 convert(source.wstring().c_str(), (m_tmp / "never.mp4").wstring().c_str());
        EXPECT_FALSE(convert.Start());
        EXPECT_EQ(convert.GetProgress(), CONVERT_PROGRESS_FAILED);
    }
    EXPECT_FALSE(std::filesystem::exists(m_tmp / "never.mp4"));
}

}  // namespace
