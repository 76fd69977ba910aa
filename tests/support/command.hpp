#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/program.hpp"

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

// A folder of the test's own, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        char pattern[] = "/tmp/quillmark-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& relative) const {
        return m_path.string() + "/" + relative;
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace quillmark::testing
