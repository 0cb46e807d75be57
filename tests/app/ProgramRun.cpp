#include "ProgramRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace kxtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the process is looked at where nothing wakes the wait at its end.
constexpr auto kLookAgain = 20ms;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// The bytes of a window property, empty when it is missing.
std::string Property(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return {};
    }
    // Xlib hands format-32 items over as longs.
    const unsigned long item = format == 32 ? sizeof(long) : static_cast<unsigned long>(format / 8);
    std::string bytes(reinterpret_cast<const char*>(data), count * item);
    XFree(data);
    return bytes;
}

long WindowPid(Display* x, Window window) {
    const std::string bytes = Property(x, window, "_NET_WM_PID", XA_CARDINAL);
    long pid = 0;
    if (bytes.size() >= sizeof pid) std::copy_n(bytes.data(), sizeof pid, reinterpret_cast<char*>(&pid));
    return pid;
}

// What the close box sends under a window manager.
void SendDelete(Display* x, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
}

// Waits for the process's end until `giveUp`; false when it came first.
bool Reap(pid_t pid, int& status, Clock::time_point giveUp) {
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) return reaped == pid;
        if (Clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(kLookAgain);
    }
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& overrides,
                      std::chrono::milliseconds patience) {
    ProgramRun run;
    DisplayPtr x(XOpenDisplay(nullptr));
    if (!x) {
        run.error = "no X display";
        return run;
    }
    // Listening before the start, so that no window's mapping goes unseen.
    XSelectInput(x.get(), DefaultRootWindow(x.get()), SubstructureNotifyMask);
    XSync(x.get(), False);

    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool overridden = false;
        for (const std::string& o : overrides) overridden |= text.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
        if (!overridden) env.push_back(text);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    const pid_t pid = fork();
    if (pid < 0) {
        run.error = "fork failed";
        return run;
    }
    if (pid == 0) {
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    // Readable once the process has ended. Where the kernel gives none, the wait looks at the process every
    // few milliseconds instead.
    const Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    const auto giveUp = Clock::now() + patience;
    for (;;) {
        while (XPending(x.get()) > 0) {
            XEvent event;
            XNextEvent(x.get(), &event);
            if (event.type != MapNotify || event.xmap.override_redirect) continue;
            const Window window = event.xmap.window;
            if (WindowPid(x.get(), window) != pid) continue;
            run.titles.push_back(
                Property(x.get(), window, "_NET_WM_NAME", XInternAtom(x.get(), "UTF8_STRING", False)));
            SendDelete(x.get(), window);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) {
            // Ended here, so that the test reports it instead of waiting for ever.
            run.error = "the program did not end within " + std::to_string(patience.count()) +
                        " ms of its start, its windows closed as they showed";
            kill(pid, SIGKILL);
            if (!Reap(pid, run.status, Clock::now() + 5s)) run.error += "; it outlived a kill";
            return run;
        }
        if (exited.get() < 0) left = std::min<std::chrono::milliseconds>(left, kLookAgain);
        // A descriptor of -1 is left out of the poll.
        pollfd fds[] = {{ConnectionNumber(x.get()), POLLIN, 0}, {exited.get(), POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            // Looked at again after a pause instead: the deadline still holds.
            std::this_thread::sleep_for(kLookAgain);
        }
        const pid_t reaped = waitpid(pid, &run.status, WNOHANG);
        if (reaped == pid) return run;
        if (reaped < 0 && errno != EINTR) {
            run.error = "the program could not be waited for";
            return run;
        }
    }
}

}  // namespace kxtest
