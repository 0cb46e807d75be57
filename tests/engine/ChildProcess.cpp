/*
 * Forks a child to run the body, then polls it every 10 ms until it exits or 300 s pass, when it
 * is killed and reaped.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the atexit handlers and stdio flushes the child copied from the test
        // process.
        _exit(body());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // A blocking wait reaps the killed child so no zombie stays behind.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the child never ended";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
