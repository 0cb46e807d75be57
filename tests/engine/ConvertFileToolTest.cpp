// The headless converter program as a user runs it: file names as the system hands them over, in any
// locale, and a terminal that gets nothing from FFmpeg but its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MediaProbe.h"
#include "RunCommand.h"
#include "TempFolder.h"
#include "TestMedia.h"

namespace {

const std::string kTool = CONVERT_FILE;

kxtest::CommandResult ConvertFile(const std::string& locale, const std::string& source,
                                  const std::string& output) {
    return kxtest::RunCommand({"env", "LC_ALL=" + locale, kTool, "mkv", source, output});
}

// Names beyond ASCII in the C locale (which knows only ASCII) and in a UTF-8 one: the files are found and
// made under exactly those names. The source is re-encoded, so libx264 runs and prints nothing.
TEST(ConvertFileTool, TakesFileNamesBeyondAsciiInEveryLocale) {
    kxtest::TempFolder folder;
    recording::PatternOptions opt = SmallPattern();
    opt.videoCodec = VIDEO_CODEC_H264_ALT;
    const std::string source = (folder / "Aufnahme \u00fc \u5f55\u50cf \U0001F4F9.mivr").string();
    WriteRecordingAt(source, recording::MakePattern(opt));
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string output =
            (folder / (std::string("Ausgabe \u00e9 ") + locale + " \u5f55\u50cf.mkv")).string();
        const kxtest::CommandResult run = ConvertFile(locale, source, output);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "100\n");
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(std::filesystem::exists(output));
        EXPECT_EQ(kxtest::DecodeCheck(output), "");
    }
}

// A name that is no text in the locale nor in UTF-8, or arguments that make no call: a message and exit 2,
// never an abort, and no file.
TEST(ConvertFileTool, RefusesWhatItCannotTakeWithAMessage) {
    kxtest::TempFolder folder;
    const std::string source =
        WriteRecordingAt(folder / "good.mivr", recording::MakePattern(SmallPattern())).string();
    const std::string noText = (folder / "\xff\xfe.mkv").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"output name not text", {"mkv", source, noText}},
        {"source name not text", {"mkv", (folder / "\xff.mivr").string(), (folder / "out.mkv").string()}},
        {"unknown container", {"ogg", source, (folder / "out.ogg").string()}},
        {"too few arguments", {"mkv", source}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"env", "LC_ALL=C.UTF-8", kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const kxtest::CommandResult run = kxtest::RunCommand(argv);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(noText));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.mkv"));
}

// Like cp, the tool writes the name it is given, over a file that has it; never over the source itself,
// which a conversion onto itself (`convert-file mp4 r.mp4 r.mp4`) would destroy before reading it.
TEST(ConvertFileTool, WritesOverAnExistingFileButNeverOverItsSource) {
    kxtest::TempFolder folder;
    const std::filesystem::path source =
        WriteRecordingAt(folder / "r.mp4", recording::MakePattern(SmallPattern()));
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string recorded = bytes(source);
    const std::filesystem::path existing = folder / "out.mp4";
    std::ofstream(existing) << "an older output";

    const kxtest::CommandResult over = kxtest::RunCommand({kTool, "mp4", source.string(), existing.string()});
    EXPECT_EQ(over.out, "100\n");
    EXPECT_EQ(kxtest::DecodeCheck(existing), "");

    const kxtest::CommandResult onto = kxtest::RunCommand({kTool, "mp4", source.string(), source.string()});
    EXPECT_EQ(onto.exitCode, 1);
    EXPECT_EQ(onto.out, "-1\n");
    EXPECT_TRUE(bytes(source) == recorded) << "the source changed";
}

}  // namespace
