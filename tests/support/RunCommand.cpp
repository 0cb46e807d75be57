#include "RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>

extern char** environ;

namespace kxtest {
namespace {

// One pipe end, closed when it goes.
class Fd {
  public:
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return m_fd; }
    void Adopt(int fd) {
        Reset();
        m_fd = fd;
    }
    void Reset() {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = -1;
    }

  private:
    int m_fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
    bool Open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        read.Adopt(fds[0]);
        write.Adopt(fds[1]);
        return true;
    }
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions;
};

using Clock = std::chrono::steady_clock;

// Reads both pipes until both are closed; reading one at a time could block the program on the other. False
// when the deadline came first.
bool Drain(Fd& outFd, Fd& errFd, std::string& out, std::string& err, Clock::time_point giveUp) {
    std::array<char, 65536> buffer;
    while (outFd.Get() >= 0 || errFd.Get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        std::array<pollfd, 2> fds = {pollfd{outFd.Get(), POLLIN, 0}, pollfd{errFd.Get(), POLLIN, 0}};
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            Fd& fd = i == 0 ? outFd : errFd;
            const ssize_t n = read(fd.Get(), buffer.data(), buffer.size());
            if (n > 0) {
                (i == 0 ? out : err).append(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fd.Reset();
            }
        }
    }
    return true;
}

enum class Reaped { kYes, kLate, kLost };

// Waits for the program's end until `giveUp`. Polled: a program that closed its output usually ends at
// once, so the first pauses are short.
Reaped Reap(pid_t pid, int& status, Clock::time_point giveUp) {
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return Reaped::kYes;
        if (reaped < 0 && errno != EINTR) return Reaped::kLost;
        if (Clock::now() >= giveUp) return Reaped::kLate;
        usleep(static_cast<useconds_t>(pause.count()));
        pause = std::min(pause * 2, std::chrono::microseconds(50000));
    }
}

// A stop first: a wrapper such as timeout passes it on to the program it runs, which a kill would leave
// behind. A kill when the stop was not enough. False when the program could not be reaped even then.
bool Stop(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (Reap(pid, status, Clock::now() + std::chrono::seconds(5)) != Reaped::kLate) return true;
    kill(pid, SIGKILL);
    return Reap(pid, status, Clock::now() + std::chrono::seconds(5)) != Reaped::kLate;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::seconds patience) {
    CommandResult result;
    if (argv.empty()) {
        return result;
    }
    Pipe outPipe;
    Pipe errPipe;
    if (!outPipe.Open() || !errPipe.Open()) {
        return result;
    }
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), outPipe.write.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), errPipe.write.Get(), STDERR_FILENO);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ) != 0) {
        return result;
    }
    // Our copies of the write ends must go, or the reads below never see the end.
    outPipe.write.Reset();
    errPipe.write.Reset();
    // A program may close its output and run on: its end is waited for until the same deadline.
    const auto giveUp = Clock::now() + patience;
    int status = 0;
    const Reaped reaped = Drain(outPipe.read, errPipe.read, result.out, result.err, giveUp)
                              ? Reap(pid, status, giveUp)
                              : Reaped::kLate;
    if (reaped == Reaped::kLate) {
        // Ended here, so that the test fails on its result instead of waiting for ever.
        const bool stopped = Stop(pid);
        result.err += "\n" + argv[0] + " was stopped: still running after " +
                      std::to_string(patience.count()) + " s" + (stopped ? "" : ", and it outlived a kill");
    } else if (reaped == Reaped::kYes && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace kxtest
