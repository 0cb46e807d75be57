// Runs a program with an argument vector (no shell, so paths need no quoting) and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

struct CommandResult {
    int exitCode = -1;  // the program's exit status; -1 when it could not be started or was killed
    std::string out;    // everything written to standard output
    std::string err;    // everything written to standard error
};

// argv[0] is looked up in PATH. Standard input is /dev/null, so a tool that asks a question gets no answer. A
// program still running after six minutes is stopped (exitCode -1) and `err` ends saying so.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace kxtest
