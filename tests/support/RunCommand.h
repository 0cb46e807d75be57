// Runs a program with an argument vector (no shell, so paths need no quoting) and collects what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kxtest {

struct CommandResult {
    int exitCode = -1;  // the program's exit status; -1 when it could not be started or was killed
    std::string out;    // everything written to standard output
    std::string err;    // everything written to standard error
};

// argv[0] is looked up in PATH. Standard input is /dev/null, so a tool that asks a question gets no answer. A
// program still running after `patience` is stopped (exitCode -1) and `err` ends saying so; also one that has
// closed its output but not ended. The six minutes are a hang guard, not a speed target: the tools read and
// decode a test's small files in seconds. They lie past the longest limit a caller gives a tool of its own
// (GStreamer's play check: 300 s), so that the caller's message comes first.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::seconds patience = std::chrono::minutes(6));

}  // namespace kxtest
