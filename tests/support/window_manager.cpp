/*
 * Keeps an openbox process on the display for the object's lifetime. The constructor spawns it and
 * polls the root window through a temporary X11Display until openbox is in charge; the destructor
 * ends it.
 */
#include "support/window_manager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/x11_windows.hpp"

extern char** environ;

namespace quillmark::testing {

WindowManager::WindowManager(std::function<bool()> seen) {
    char program[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {program, option, nullptr};
    // Its notes (no menu file for its root menu, say) are not the test's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Searches PATH for the program and returns the error number itself instead of setting errno.
    int error = posix_spawnp(&m_pid, "openbox", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start openbox");
    // Managing the display is announced on the root window.
    X11Display x11;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The caller's check runs only once openbox is announced, and both must hold in the same
        // poll.
        if (x11.window_manager_name() == "Openbox" && (!seen || seen())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("openbox did not take the display");
}

// Waiting after the signal reaps the process, so it neither lingers as a zombie nor overlaps with
// a window manager started next.
WindowManager::~WindowManager() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

}  // namespace quillmark::testing
