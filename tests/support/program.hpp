#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::testing {

// A run of a built executable with its own home folder and captured output. The process is
// killed if the test ends first.
class Program {
  public:
    struct Options {
        bool with_display = true;
        // Set, or replaced, in the program's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // Left out of the program's environment.
        std::vector<std::string> unset;
        // A home folder of the caller's, kept after the run (a second run then sees what the
        // first one stored); empty for a fresh one that goes with the run.
        std::string home;
        // GLib's criticals end the program and its content processes (G_DEBUG=fatal-criticals),
        // so that none goes unseen. Off only where a known line of the engine's own is expected
        // (see support/known_engine_lines.hpp).
        bool fatal_criticals = true;
    };
    Program(const std::string& path, const std::vector<std::string>& arguments, Options options);
    Program(const std::string& path, const std::vector<std::string>& arguments)
        : Program(path, arguments, Options{}) {}
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit status, or nothing if the process is still running at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline);
    std::string standard_output() const;
    std::string standard_error() const;
    // The run's own folder: its XDG_RUNTIME_DIR unless the caller gave one, and its home unless
    // the caller gave one.
    const std::string& folder() const { return m_folder; }

  private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::string m_folder;  // output files, and the home unless the caller gave one
};

// The options of a run of the tests' build of the program, its hosted application at `url`.
Program::Options hosted_at(const std::string& url);

// Polls `condition` every 20 ms until it holds or `deadline` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

}  // namespace quillmark::testing
