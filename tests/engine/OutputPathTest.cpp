// What each writer does with the output path it is given: an output that is the source, under any name,
// is refused before anything is opened; a name whose extension is another container's, or none, still
// gets the writer's own container; a converter deleted before its first frame reached the file leaves no
// file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "ConvertAvi.h"
#include "ConvertMkv.h"
#include "ConvertMp4.h"
#include "MediaProbe.h"
#include "TempFolder.h"
#include "TestMedia.h"
#include "WriterKind.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The container ffprobe finds, by writer.
const char* FormatOf(const WriterKind& writer) {
    const std::string name = writer.name;
    return name == "Matroska" ? "matroska,webm" : name == "MP4" ? "mov,mp4,m4a,3gp,3g2,mj2" : "avi";
}

class OutputPathTest : public kxtest::TempFolderTest {
  protected:
    void SetUp() override {
        const recording::Recording rec = recording::MakePattern(QcifPattern(0.8));
        m_source = WriteRecordingAt(m_tmp / "source.mivr", rec);
        m_pictures = 20;  // 0.8 s at 25 pictures a second
        m_bytes = Bytes(m_source);
    }

    fs::path m_source;
    std::int64_t m_pictures = 0;
    std::string m_bytes;
};

TEST_F(OutputPathTest, AnOutputThatIsTheSourceIsRefusedAndTheSourceKept) {
    fs::create_directory(m_tmp / "sub");
    fs::create_hard_link(m_source, m_tmp / "hard link.avi");
    fs::create_symlink(m_source, m_tmp / "symbolic link.mkv");
    const fs::path cwd = fs::current_path();
    fs::current_path(m_tmp.Path());
    const struct {
        const char* form;
        fs::path output;
    } cases[] = {
        {"the same name", m_source},
        {"a relative name", "source.mivr"},
        {"through ./", "./source.mivr"},
        {"through a folder and ..", m_tmp / "sub" / ".." / "source.mivr"},
        {"a hard link", m_tmp / "hard link.avi"},
        {"a symbolic link", m_tmp / "symbolic link.mkv"},
    };
    for (const WriterKind& writer : AllWriters()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ", " + c.form);
            auto convert = writer.make(m_source.wstring().c_str(), c.output.wstring().c_str());
            EXPECT_FALSE(convert->Start());
            EXPECT_EQ(convert->GetProgress(), CONVERT_PROGRESS_FAILED);
            convert.reset();
            EXPECT_TRUE(Bytes(m_source) == m_bytes) << "the source changed";
            EXPECT_TRUE(fs::is_symlink(m_tmp / "symbolic link.mkv"));
        }
    }
    fs::current_path(cwd);
}

TEST_F(OutputPathTest, EachWriterWritesItsOwnContainerWhateverTheExtension) {
    for (const WriterKind& writer : AllWriters()) {
        for (const char* name : {"other.mkv", "other.mp4", "other.avi", "no extension"}) {
            SCOPED_TRACE(std::string(writer.name) + " into " + name);
            const fs::path output = m_tmp / (std::string(writer.name) + " " + name);
            ASSERT_EQ(Convert(writer, m_source, output), CONVERT_PROGRESS_DONE);
            const auto format = kxtest::ProbeFormat(output);
            ASSERT_TRUE(format.has_value());
            EXPECT_EQ(format->formatName, FormatOf(writer));
            EXPECT_EQ(kxtest::CountDecodedFrames(output, 0), m_pictures);
            EXPECT_EQ(kxtest::DecodeCheck(output), "");
        }
    }
}

// The writes that a WritesNothing converter has held back; written by the library's thread.
std::atomic<int> g_heldWrites{0};

// A writer whose frames never reach its file: each write pauses the player and writes nothing, so that the
// converter is deleted before its first frame is written, however fast the machine.
template <typename Writer>
class WritesNothing : public Writer {
  public:
    using Writer::Writer;
    ~WritesNothing() override { this->Close(); }

  protected:
    bool WriteVideo(const std::uint8_t*, int, bool) override { return Hold(); }
    bool WriteAudio(const std::uint8_t*, int) override { return Hold(); }

  private:
    bool Hold() {
        ++g_heldWrites;
        this->Pause();
        return true;
    }
};

template <typename Writer>
std::unique_ptr<CBaseConvert> MakeWritesNothing(const wchar_t* source, const wchar_t* output) {
    return std::make_unique<WritesNothing<Writer>>(source, output);
}

TEST_F(OutputPathTest, DeletedBeforeItsFirstFrameLeavesNoFile) {
    const struct {
        const char* name;
        std::unique_ptr<CBaseConvert> (*make)(const wchar_t*, const wchar_t*);
    } writers[] = {{"nothing.mkv", &MakeWritesNothing<CConvertMkv>},
                   {"nothing.mp4", &MakeWritesNothing<CConvertMp4>},
                   {"nothing.avi", &MakeWritesNothing<CConvertAvi>}};
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const fs::path output = m_tmp / writer.name;
        const int held = g_heldWrites;
        auto convert = writer.make(m_source.wstring().c_str(), output.wstring().c_str());
        ASSERT_TRUE(convert->Start());
        EXPECT_TRUE(fs::exists(output)) << "Start made the output";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_heldWrites == held && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(g_heldWrites, held) << "no frame came";
        // As the window pauses: this waits for the callback that paused the player to return.
        convert->Pause();
        convert.reset();
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace
