// A disk that fills up at any point of an output, through each writer: a file-size limit in a child
// process (SIGXFSZ ignored, so that a write fails with EFBIG as on a full disk), from inside the header to
// the last byte of the complete file, the limits falling in the last stretch of the file that the writers
// keep until the end (the AVI writer's last buffer) and in the indexes and trailers written at the end.
// Every case either fails (-1) or is finished with a complete file: ffprobe and GStreamer read it to its
// end, every picture of the recording in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ChildProcess.h"
#include "MediaProbe.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

namespace fs = std::filesystem;

struct SourceKind {
    const char* name;
    recording::Recording recording;
};

// Copied: 75 pictures each padded to some 5 kB, so that the AVI (some 400 kB) passes its writer's 256 KiB
// buffer more than once. Re-encoded: the encoders' held-back pictures come out at the end, into the last
// stretch of the file.
std::vector<SourceKind> Sources() {
    return {{"copied", WithFiller(recording::MakePattern(QcifPattern(3)), 5000)},
            {"re-encoded", recording::MakePattern(QcifPattern(3, 1))}};
}
constexpr std::int64_t kPictures = 75;  // 3 s at 25 pictures a second
// The limit binds the MP4 writer's temporary file too: the audio track at 16 kHz, 16 bits a sample.
constexpr std::uint64_t kTemporaryAudioBytes = 3 * 16000 * 2;

// Where the part of the file that is written at the end begins: the AVI's classic index, the MP4's movie
// box, the Matroska cues. The last of the container's own marker in the file.
std::uint64_t TrailerStart(const fs::path& output, const WriterKind& writer) {
    std::ifstream in(output, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string name = writer.name;
    const std::string marker = name == "AVI" ? "idx1" : name == "MP4" ? "moov" : "\x1C\x53\xBB\x6B";
    const std::size_t at = bytes.rfind(marker);
    return at == std::string::npos ? bytes.size() : at;
}

// The child's exit code: 0 for a finished conversion, 1 for a failed one.
int ConvertUnderLimit(const WriterKind& writer, const fs::path& source, const fs::path& output,
                      rlim_t limit) {
    return InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit current{};
        getrlimit(RLIMIT_FSIZE, &current);
        const rlimit small{limit, current.rlim_max};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
        const int progress = Convert(writer, source, output);
        return progress == CONVERT_PROGRESS_DONE ? 0 : progress == CONVERT_PROGRESS_FAILED ? 1 : 2;
    });
}

class FullDiskTest : public kxtest::TempFolderTest {};

TEST_F(FullDiskTest, EveryLimitFailsTheConversionOrLeavesACompleteFile) {
    for (const SourceKind& kind : Sources()) {
        const fs::path source = WriteRecordingAt(m_tmp / (std::string(kind.name) + ".mivr"), kind.recording);
        for (const WriterKind& writer : AllWriters()) {
            const std::string what = std::string(writer.name) + ", " + kind.name;
            SCOPED_TRACE(what);
            const fs::path whole = m_tmp / (what + " whole" + writer.extension);
            ASSERT_EQ(Convert(writer, source, whole), CONVERT_PROGRESS_DONE);
            const std::uint64_t size = fs::file_size(whole);
            const std::uint64_t trailer = TrailerStart(whole, writer);
            ASSERT_LT(trailer, size);
            const std::set<std::uint64_t> limits = {
                100,                             // inside the header
                2000,                            // inside the header (the AVI's is 8 kB)
                size / 2,                        // among the chunks
                size - 60000,                    // in the last stretch the AVI writer buffers
                trailer - 8,                     // just before the index or trailer
                trailer + (size - trailer) / 2,  // inside it
                size - 16,                       // inside its last entries
                size - 1,                        // one byte short
                size,                            // room for all of it
            };
            for (const std::uint64_t limit : limits) {
                SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(size));
                const fs::path output = m_tmp / (what + " " + std::to_string(limit) + writer.extension);
                const int result = ConvertUnderLimit(writer, source, output, limit);
                if (limit == size && limit > kTemporaryAudioBytes) {
                    EXPECT_EQ(result, 0) << "the file fits, but the conversion did not finish";
                }
                if (result == 1) continue;
                ASSERT_EQ(result, 0) << "neither finished nor failed";
                EXPECT_EQ(kxtest::CountDecodedFrames(output, 0), kPictures) << "ffprobe";
                EXPECT_EQ(kxtest::CountPlayedPictures(output), kPictures) << "GStreamer";
            }
        }
    }
}

}  // namespace
