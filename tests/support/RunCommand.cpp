#include "RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A hang guard, not a speed target: the tools read and decode a test's small files in seconds. It lies past
// the longest limit a caller gives a tool of its own (GStreamer's play check: 300 s), so that the caller's
// message comes first.
constexpr std::chrono::minutes kPatience{6};

// Reads both pipes until both are closed; reading one at a time could block the program on the other. False
// when the deadline came first.
bool Drain(Fd& outFd, Fd& errFd, std::string& out, std::string& err) {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    std::array<char, 65536> buffer;
    while (outFd.Get() >= 0 || errFd.Get() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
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

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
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
    int status = 0;
    bool reaped = false;
    const bool ended = Drain(outPipe.read, errPipe.read, result.out, result.err);
    if (!ended) {
        // Ended here, so that the test fails on its result instead of waiting for ever. A stop first: a
        // wrapper such as timeout passes it on to the program it runs, which a kill would leave behind.
        kill(pid, SIGTERM);
        for (int tries = 0; tries < 500 && !reaped; ++tries) {
            reaped = waitpid(pid, &status, WNOHANG) == pid;
            if (!reaped) usleep(10000);
        }
        if (!reaped) kill(pid, SIGKILL);
        result.err += "\n" + argv[0] + " was stopped: still running after " +
                      std::to_string(kPatience.count()) + " minutes";
    }
    while (!reaped && waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    if (ended && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace kxtest
