#include "XvfbEnvironment.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "KXConverterApp.h"

namespace kxtest {
namespace {

using Clock = std::chrono::steady_clock;

std::string g_home;

class XvfbEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-window-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_home = pattern;
        setenv("HOME", g_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
        // Keep GTK from looking for an accessibility bus and a settings daemon that a test machine lacks.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        StartXvfb();

        // A failed wx assertion would open a message box and block the run: make it a test failure instead.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion " << cond << " in " << func << ": " << msg;
        });
        wxApp::SetInstance(new CKXConverterApp);
        static int argc = 1;
        static char name[] = "app_window_test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }

    void TearDown() override {
        if (wxTheApp != nullptr) wxTheApp->OnExit();
        wxEntryCleanup();
        if (m_xvfb > 0) StopXvfb();
        std::error_code ignored;
        std::filesystem::remove_all(g_home, ignored);
    }

  private:
    void StartXvfb() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_xvfb = fork();
        ASSERT_GE(m_xvfb, 0);
        if (m_xvfb == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections; a minute for the whole start is a
        // hang guard.
        const auto giveUp = Clock::now() + std::chrono::minutes(1);
        std::string number;
        char c = 0;
        pollfd ready{fds[0], POLLIN, 0};
        while (c != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
            if (left.count() <= 0) break;
            const int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled != 1 || read(fds[0], &c, 1) != 1) break;
            if (c != '\n') number.push_back(c);
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not give its display number within a minute";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    // A few seconds to end on a stop, then a kill: a server that hangs on its way out must not hang the run.
    void StopXvfb() {
        kill(m_xvfb, SIGTERM);
        if (Reap(Clock::now() + std::chrono::seconds(5))) return;
        kill(m_xvfb, SIGKILL);
        if (!Reap(Clock::now() + std::chrono::seconds(5))) {
            ADD_FAILURE() << "Xvfb (process " << m_xvfb << ") did not end after a kill";
        }
    }

    // False when `giveUp` came before the server's end.
    bool Reap(Clock::time_point giveUp) {
        for (;;) {
            const pid_t reaped = waitpid(m_xvfb, nullptr, WNOHANG);
            if (reaped == m_xvfb || (reaped < 0 && errno != EINTR)) return true;
            if (Clock::now() >= giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    pid_t m_xvfb = -1;
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}  // namespace

const std::string& HomeFolder() { return g_home; }

}  // namespace kxtest
