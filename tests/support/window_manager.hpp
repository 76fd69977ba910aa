#pragma once

#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillmark::testing {

// A real window manager (openbox, from Debian's packages) on the test's display for as long as
// the object lives, for what only a window manager does: minimising, focus, the frame.
class WindowManager {
  public:
    WindowManager() {
        char program[] = "openbox";
        char option[] = "--sm-disable";
        char* argv[] = {program, option, nullptr};
        if (posix_spawnp(&m_pid, "openbox", nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start openbox");
        // Managing the display is announced on the root window.
        GdkScreen* screen = gdk_screen_get_default();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const char* name = gdk_x11_screen_get_window_manager_name(screen);
            if (name && std::string(name) == "Openbox") return;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("openbox did not take the display");
    }
    ~WindowManager() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

  private:
    pid_t m_pid = -1;
};

}  // namespace quillmark::testing
