#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "XvfbEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The program itself, started and closed through its close box, ends cleanly and shows its texts: also when
// its settings cannot be kept and when its folder's name is not valid UTF-8.
TEST(ProgramRun, ClosesCleanlyWhereverItLivesAndWhateverItsSettings) {
    const fs::path built = KX_PROGRAM;
    const fs::path root = fs::path(kxtest::HomeFolder()) / "runs";
    const struct {
        const char* name;
        const char* folder;     // where the program and its language file are copied
        bool settingsKeepable;  // false: XDG_CONFIG_HOME names a file
    } cases[] = {
        {"settings folder is a file", "plain", false},
        {"program folder not valid UTF-8", "caf\xE9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.folder;
        const fs::path home = root / (std::string(c.name));
        fs::create_directories(folder);
        fs::create_directories(home);
        // Copied, not linked: the program finds its folder through /proc/self/exe, which resolves links.
        fs::copy_file(built, folder / built.filename());
        fs::copy_file(built.parent_path() / "Converter409.ini", folder / "Converter409.ini");
        const fs::path config = home / "config";
        if (!c.settingsKeepable) std::ofstream(config) << "x";

        const kxtest::ProgramRun run =
            kxtest::RunProgram((folder / built.filename()).string(),
                               {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
                                "LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES="});
        ASSERT_EQ(run.error, "");
        // The main window alone: a message box would be a second window.
        EXPECT_EQ(run.titles, std::vector<std::string>{"Recording Converter"});
        EXPECT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        if (c.settingsKeepable) {
            EXPECT_TRUE(fs::is_regular_file(config / "ZEMO" / (built.filename().string() + ".conf")));
        }
    }
}

// A program that never ends is killed at the deadline and reaped, and the run says so.
TEST(ProgramRun, KillsAProgramPastItsDeadline) {
    const fs::path script = fs::path(kxtest::HomeFolder()) / "never-ends.sh";
    std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    const auto start = std::chrono::steady_clock::now();
    const kxtest::ProgramRun run = kxtest::RunProgram(script.string(), {}, std::chrono::seconds(1));
    // A hang guard's check, not a speed target: the program would have run for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(run.error.find("did not end within 1000 ms"), std::string::npos) << run.error;
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << "status " << run.status;
    EXPECT_TRUE(run.titles.empty());
}

}  // namespace
