#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::testing {

// A run of a built executable with its own home folder and captured output. The process is
// killed if the test ends first.
class Program {
  public:
    Program(const std::string& path, const std::vector<std::string>& arguments,
            bool with_display = true);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit status, or nothing if the process is still running at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline);
    std::string standard_output() const;
    std::string standard_error() const;

  private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::string m_folder;
};

// Polls `condition` every 20 ms until it holds or `deadline` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

}  // namespace quillmark::testing
