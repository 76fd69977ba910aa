#pragma once

#include <glib.h>
#include <sys/types.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/glib/owned.hpp"

namespace quillmark::shell::gtk {

// A confined content process runs two launchers down (bubblewrap, then bubblewrap again as the
// first process of its namespace), and the engine knows it only by its connection. Killed, the
// outer launcher leaves the content process running, re-parented, out of the program's reach,
// and the engine hears nothing: to the engine the page is as it was. So a launcher's end is made
// its content process's end, which the engine does hear of, and which reloads the page.
//
// Processes are held by pidfd, so that none is mistaken for another that took its number.
// Without pidfds (Linux before 5.3) nothing is watched.
class LauncherWatch {
  public:
    LauncherWatch() = default;
    ~LauncherWatch();
    LauncherWatch(const LauncherWatch&) = delete;
    LauncherWatch& operator=(const LauncherWatch&) = delete;

    // Starts watching the launchers of content processes that have started since the last
    // look: called once a page has committed, when its content process is there.
    void look();

  private:
    // A process held by its pidfd, closed when it goes.
    class Pidfd {
      public:
        explicit Pidfd(pid_t pid);
        Pidfd(Pidfd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
        Pidfd& operator=(Pidfd&&) = delete;
        Pidfd(const Pidfd&) = delete;
        ~Pidfd();
        int get() const { return m_fd; }
        explicit operator bool() const { return m_fd >= 0; }

      private:
        int m_fd = -1;
    };
    struct Watched {
        LauncherWatch* owner;
        pid_t launcher;
        Pidfd launcher_fd;
        Pidfd content_fd;
        glib::SourceId source;
    };
    void launcher_ended(Watched* watched);
    void forget(Watched* watched);

    std::vector<std::unique_ptr<Watched>> m_watched;
};

}  // namespace quillmark::shell::gtk
