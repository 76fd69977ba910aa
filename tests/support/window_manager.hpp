#pragma once

#include <sys/types.h>

#include <functional>

namespace quillmark::testing {

// A real window manager (openbox, from Debian's packages) on the display for as long as the
// object lives, for what only a window manager does: minimising, full screen, focus, frames.
class WindowManager {
  public:
    // Starts it and waits until it has announced itself on the root window and, when given,
    // `seen` holds too: a toolkit in this process may have to take note of it first (see
    // toolkit_sees_window_manager in support/engine.hpp). Throws std::runtime_error when
    // openbox does not take the display.
    explicit WindowManager(std::function<bool()> seen = nullptr);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Its process, which a benchmark leaves out of what it counts.
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

}  // namespace quillmark::testing
