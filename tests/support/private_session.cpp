/*
 * Fills in the display and session bus a test process lacks by starting Xvfb and dbus-daemon and
 * publishing their addresses in its own environment. Each server prints its address as one line on
 * a pipe, and reading that line doubles as the wait for it to be ready. The object has to exist
 * before the toolkit opens its display, which it finds through DISPLAY.
 */
#include "support/private_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quillmark::testing {
namespace {

// Starts `argv` with its standard output on a pipe and reads its first line: the display number
// from Xvfb's -displayfd, the address from dbus-daemon's --print-address.
pid_t start_and_read_line(std::vector<std::string> argv, std::string& line) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on standard
    // output stays open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed next, so that read() reports the end of the pipe if the
    // child dies instead of waiting out the 20 seconds.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{fds[0], POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    ::close(fds[0]);
    // Nothing was read: the child exited, or stayed silent until the deadline. It is killed and
    // reaped before the throw, as the caller never learns its pid.
    if (line.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(argv[0] + " did not start");
    }
    return pid;
}

void stop(pid_t pid) {
    // -1 marks a server that was not started; kill(-1) would signal every process the user may
    // signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateSession::PrivateSession() {
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        std::string number;
        m_display = start_and_read_line(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
            number);
        // Xvfb prints the bare number: "99" becomes ":99".
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        std::string address;
        m_bus = start_and_read_line(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, address);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}

PrivateSession::~PrivateSession() {
    stop(m_bus);
    stop(m_display);
}

}  // namespace quillmark::testing
