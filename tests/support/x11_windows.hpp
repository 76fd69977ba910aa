#pragma once

#include <sys/types.h>

#include <optional>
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

// A window's pixels as the display holds them, rows top to bottom, 0xRRGGBB each.
struct WindowImage {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct TopLevel {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // position on the screen
    bool mapped = false;
};

class X11Display {
  public:
    X11Display();  // throws std::runtime_error without a display
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // The titled top-level windows of process `pid`, mapped or not; under a window manager,
    // the client windows inside its frames.
    std::vector<TopLevel> windows_of(pid_t pid);
    // What a window manager sends when the user clicks a window's close button.
    void request_close(unsigned long window);
    int screen_width() const;
    int screen_height() const;

    // The states a window manager has set on a window (_NET_WM_STATE), by name:
    // "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN"...
    std::vector<std::string> states(unsigned long window);
    bool has_state(unsigned long window, const std::string& state);
    // Minimised, as the window manager records it (WM_STATE is IconicState).
    bool iconic(unsigned long window);
    // The window it is transient for (WM_TRANSIENT_FOR), or 0.
    unsigned long transient_for(unsigned long window);
    // Whether the keyboard focus is in `window` or one of its children.
    bool has_focus(unsigned long window);
    // Asks the window manager to activate `window`, as a task bar does: restored, raised and
    // focused.
    void activate(unsigned long window);
    // Asks the window manager to give `window` this inner size, as a person dragging its edge.
    void resize(unsigned long window, int width, int height);
    // Asks the window manager to maximise `window`, or to restore it, as its title bar's button.
    void set_maximized(unsigned long window, bool maximized);
    // Whether process `pid` shows a menu: a mapped window of the kind a toolkit pops up for a
    // menu bar's menu or a context menu (_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, _POPUP_MENU).
    bool menu_shown(pid_t pid);
    // The name of the window manager running on the display, or "".
    std::string window_manager_name();

    // Presses and releases a key through XTest, as a person at the keyboard would: "ctrl+q",
    // "shift+ctrl+z", "F11", "Escape", "Tab", "Return". Modifiers go down first and up last.
    void press(const std::string& keys);
    // Moves the pointer to (x, y) on the screen and presses and releases `button` there
    // through XTest (1 the primary button, 3 the secondary one).
    void click(int x, int y, int button);
    // What `window` shows now; empty when it is not viewable.
    WindowImage capture(unsigned long window);
    // Makes keyboard group `group` (0 for the first layout) the active one, as a layout switch
    // on the desktop does.
    void lock_keyboard_group(int group);
    // What the key named `key` in the first group ("q") gives in the active group, unshifted:
    // "Cyrillic_shorti" with a Russian group active.
    std::string key_in_active_group(const std::string& key);

  private:
    void* m_display;
};

// The mapped window of process `pid` that has exactly this size, if there is one.
std::optional<TopLevel> mapped_window(X11Display& x11, pid_t pid, int width, int height);

// Whether `window` has the main window's size as the program makes it: its page 1280 x 832,
// with the menu bar on top of it.
bool has_main_window_size(const TopLevel& window);
// The mapped window of process `pid` with the main window's size, if there is one.
std::optional<TopLevel> mapped_main_window(X11Display& x11, pid_t pid);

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
