#include <gtest/gtest.h>

#include <filesystem>

#include "RunCommand.h"
#include "TempFolder.h"

namespace kxtest {
namespace {

using RunCommandTest = TempFolderTest;

// Arguments reach the program as they stand: nothing is split, expanded or run by a shell.
TEST_F(RunCommandTest, PassesArgumentsLiterally) {
    const std::string marker = (m_tmp / "ran").string();
    const CommandResult r =
        RunCommand({"printf", "[%s]", "a b", "$(touch " + marker + ")", "; touch " + marker, "'\"*"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "[a b][$(touch " + marker + ")][; touch " + marker + "]['\"*]");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Both streams are read at once: a program that fills the stderr pipe before it writes stdout must not hang.
TEST(RunCommand, KeepsBothStreamsApartAndWhole) {
    const CommandResult r = RunCommand(
        {"sh", "-c",
         "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o; exit 3"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, std::string(200000, 'o'));
    EXPECT_EQ(r.err, std::string(300000, 'e'));
}

TEST(RunCommand, MissingProgramIsNoResult) {
    const CommandResult r = RunCommand({"kxtest-no-such-program"});
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(RunCommand({}).exitCode, -1);
}

TEST(TempFolder, IsFreshAndGoesWithItsFiles) {
    std::filesystem::path kept;
    {
        TempFolder a;
        TempFolder b;
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(std::filesystem::is_empty(a.Path()));
        std::filesystem::create_directories(a / "sub" / "deeper");
        RunCommand({"touch", (a / "sub" / "deeper" / "file").string()});
        kept = a.Path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace kxtest
