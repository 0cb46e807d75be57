// Runs part of a test in a forked child, for what must not touch the test process: a file-size limit, a
// dropped privilege.
#pragma once

#include <functional>

// Runs body in a child process and gives its exit code; -1 when it was killed (a crash, SIGXFSZ) or did
// not end within a generous deadline.
int InChild(const std::function<int()>& body);
