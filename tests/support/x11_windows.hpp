#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Looks at a program's windows the way a window manager would: top-level X windows, found by
// the process id the toolkit records on them.
namespace quillmark::testing {

// The process id the toolkit recorded on an X window, or -1. `display` is a Display*.
long window_pid(void* display, unsigned long window);

// What a window manager sends when the user clicks a window's close button.
void send_close_request(void* display, unsigned long window);

struct TopLevel {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};

class X11Display {
  public:
    X11Display();  // throws std::runtime_error without a display
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // The titled top-level windows of process `pid`, mapped or not.
    std::vector<TopLevel> windows_of(pid_t pid);
    // What a window manager sends when the user clicks a window's close button.
    void request_close(unsigned long window);
    int screen_width() const;
    int screen_height() const;

  private:
    void* m_display;
};

// The startup-notification messages that programs broadcast on the display's root window, as
// a desktop's launcher receives them ("remove: ID=..." ends a launch's busy cursor).
class StartupMessages {
  public:
    StartupMessages();  // throws std::runtime_error without a display
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // Every whole message received so far, in order.
    std::vector<std::string> received();

  private:
    void* m_display;
    std::vector<std::pair<unsigned long, std::string>> m_partial;  // by sending window
    std::vector<std::string> m_messages;
};

}  // namespace quillmark::testing
