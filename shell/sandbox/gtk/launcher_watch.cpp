#include "shell/sandbox/gtk/launcher_watch.hpp"

#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::guarded;

namespace {

std::string read_line(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string name_of(pid_t pid) {
    return read_line("/proc/" + std::to_string(pid) + "/comm");
}

std::optional<pid_t> parent_of(pid_t pid) {
    // pid (comm) state ppid ...; the name may hold anything, the last ')' ends it.
    std::string stat = read_line("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return std::nullopt;
    return parent;
}

// The children of every thread of `pid`: a process's children are listed by the thread that
// started them.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code failed;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", failed);
    if (failed) return children;
    for (const auto& task : tasks) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

bool has_ended(int pidfd) {
    pollfd ended{pidfd, POLLIN, 0};
    return ::poll(&ended, 1, 0) != 0;
}

constexpr const char* kLauncher = "bwrap";
constexpr const char* kContentProcess = "WebKitWebProces";  // the name, cut to 15 characters

// The content process that the launcher `launcher` runs, through the launcher inside its
// namespace; nothing for the launcher of anything else (the session bus's proxy).
std::optional<pid_t> content_process_of(pid_t launcher) {
    for (pid_t inner : children_of(launcher)) {
        if (name_of(inner) != kLauncher) continue;
        for (pid_t content : children_of(inner))
            if (name_of(content) == kContentProcess) return content;
    }
    return std::nullopt;
}

}  // namespace

LauncherWatch::Pidfd::Pidfd([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
    m_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
}

LauncherWatch::Pidfd::~Pidfd() {
    if (m_fd >= 0) ::close(m_fd);
}

LauncherWatch::~LauncherWatch() {
    while (!m_watched.empty()) forget(m_watched.back().get());
}

void LauncherWatch::look() {
    const pid_t self = ::getpid();
    for (pid_t launcher : children_of(self)) {
        if (std::any_of(m_watched.begin(), m_watched.end(),
                        [&](const auto& watched) { return watched->launcher == launcher; }))
            continue;
        if (name_of(launcher) != kLauncher) continue;
        std::optional<pid_t> content = content_process_of(launcher);
        if (!content) continue;
        Pidfd launcher_fd(launcher);
        if (!launcher_fd) continue;
        Pidfd content_fd(*content);
        // Looked at again with both held: a number taken by another process in between would
        // not be our launcher's child, nor its content process below it.
        std::optional<pid_t> inner = parent_of(*content);
        bool still_them = content_fd && parent_of(launcher) == self && inner &&
                          parent_of(*inner) == launcher && !has_ended(launcher_fd.get());
        if (!still_them) continue;
        auto watched = std::make_unique<Watched>(
            Watched{this, launcher, std::move(launcher_fd), std::move(content_fd), {}});
        watched->source = glib::SourceId(g_unix_fd_add(
            watched->launcher_fd.get(), G_IO_IN,
            +[](int, GIOCondition, gpointer data) -> gboolean {
                auto* ended = static_cast<Watched*>(data);
                ended->source.forget();
                guarded("a content process's launcher ending",
                        [&] { ended->owner->launcher_ended(ended); });
                return G_SOURCE_REMOVE;
            },
            watched.get()));
        m_watched.push_back(std::move(watched));
    }
}

void LauncherWatch::launcher_ended(Watched* watched) {
    // Its content process, if it outlived it, ends too: the engine then hears of it as of any
    // content process's end.
    if (!has_ended(watched->content_fd.get())) {
#ifdef SYS_pidfd_send_signal
        syscall(SYS_pidfd_send_signal, watched->content_fd.get(), SIGKILL, nullptr, 0);
#endif
    }
    forget(watched);
}

void LauncherWatch::forget(Watched* watched) {
    // Its source goes before its pidfds, which the source polls.
    watched->source.remove();
    std::erase_if(m_watched, [&](const auto& item) { return item.get() == watched; });
}

}  // namespace quillmark::shell::gtk
