#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kxtest {

// What a run of a program showed and how it ended.
struct ProgramRun {
    std::vector<std::string> titles;  // of every window it mapped, in order
    int status = -1;                  // as waitpid gives it
    std::string error;                // why the run could not be watched; empty when it could
};

// Runs `program` under the test's X server with `overrides` (NAME=value) added to its environment, and closes
// every window it maps as the user would, through the close box's message, until it ends. It waits on the X
// connection and on the process; a program still running `patience` after its start is killed and the run's
// error says so. The minute is a hang guard, not a speed target: the program starts, shows its window and
// ends in a few seconds.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& overrides,
                      std::chrono::milliseconds patience = std::chrono::minutes(1));

}  // namespace kxtest
