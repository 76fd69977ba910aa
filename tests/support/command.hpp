#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/program.hpp"
#include "support/temporary_folder.hpp"

namespace quillmark::testing {

struct CommandRun {
    int status = -1;     // -1 when it did not end in time
    std::string output;  // standard output, then standard error
};

// Runs a command found on PATH, without a display, to its end.
inline CommandRun run_command(const std::vector<std::string>& command,
                              std::vector<std::pair<std::string, std::string>> environment = {}) {
    Program::Options options;
    options.with_display = false;
    options.environment = std::move(environment);
    Program program("/usr/bin/env", command, options);
    auto status = program.wait_exit(std::chrono::minutes(5));
    return CommandRun{status.value_or(-1), program.standard_output() + program.standard_error()};
}

}  // namespace quillmark::testing
