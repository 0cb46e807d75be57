#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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

// A program past its deadline is stopped and the result says so, also one that closed its output and runs on;
// a wrapper is stopped first, so that the program it runs goes too. What came before the deadline is kept.
TEST_F(RunCommandTest, StopsAProgramPastItsDeadline) {
    const std::string pidFile = (m_tmp / "wrapped.pid").string();
    const struct {
        const char* name;
        std::vector<std::string> argv;
        bool wrapped;  // the program runs under timeout and writes its own pid to pidFile
    } cases[] = {
        {"output open", {"sh", "-c", "echo before; exec sleep 30"}, false},
        {"output closed", {"sh", "-c", "echo before; exec >&- 2>&-; exec sleep 30"}, false},
        {"wrapper with its output closed",
         {"sh", "-c",
          "echo before; exec >&- 2>&-; exec timeout 30 sh -c 'echo $$ >\"$0\"; exec sleep 30' " + pidFile},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const CommandResult r = RunCommand(c.argv, std::chrono::seconds(1));
        // A hang guard's check, not a speed target: the program would have run for 30 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.out, "before\n");
        EXPECT_NE(r.err.find("sh was stopped: still running after 1 s"), std::string::npos) << r.err;
        if (c.wrapped) {
            pid_t pid = 0;
            ASSERT_TRUE(std::ifstream(pidFile) >> pid) << "the wrapped program did not start";
            EXPECT_NE(kill(pid, 0), 0) << "the wrapped program outlived its wrapper";
        }
    }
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
