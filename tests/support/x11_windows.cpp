/*
 * Finds the windows of a given process on the X display, reads their properties and pixels, and
 * drives them with synthetic input and window-manager requests. Most queries start from the root's
 * children, search a few levels down for a matching process id, and then filter by title, size,
 * type or map state. Requests are flushed but mostly not waited for, so a caller has to poll for
 * their effect. Startup messages use a second connection with an event queue of its own, and are
 * joined from pieces across calls.
 */
#include "support/x11_windows.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace quillmark::testing {
namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

// Reads a single item of _NET_WM_PID. Xlib hands out 32-bit properties as an array of C longs, so
// the value is read as an unsigned long even where that is 64 bits wide. A property that is absent
// or of another type gives a count of 0, and so -1.
long window_pid(void* opaque, unsigned long window) {
    Display* display = static_cast<Display*>(opaque);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

namespace {

// Takes the bytes of WM_NAME as they are, without converting their encoding. A window with no name
// gives an empty string, which windows_of uses as a reason to skip it.
std::string title_of(Display* display, Window window) {
    XTextProperty property;
    std::string title;
    if (XGetWMName(display, window, &property) && property.value) {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

}  // namespace

// The error handler belongs to the whole process, not to this connection, so it covers other
// displays opened here too. Xlib's default handler would end the process at the first such error.
X11Display::X11Display() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) throw std::runtime_error("cannot open the X display");
    // Windows come and go while they are looked at; a request about one that has just gone is
    // not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Display::~X11Display() {
    XCloseDisplay(as_display(m_display));
}

namespace {

// XQueryTree lists children from the bottom of the stack to the top, and that order carries
// through to the callers' results. A window that has gone gives an empty list, the same as one
// without children.
std::vector<Window> children_of(Display* display, Window window) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return out;
    out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// The windows of `pid` among `window` and its descendants, down to `depth` levels: a window
// manager puts a client window inside a frame or two of its own.
void collect(Display* display, Window window, pid_t pid, int depth, std::vector<Window>& found) {
    // The search stops at the first match on each branch, so windows a toolkit nests inside its
    // own top level are not reported as well. With a depth of 3, the starting window and three
    // levels beneath it are tested.
    if (window_pid(display, window) == pid) {
        found.push_back(window);
        return;
    }
    if (depth == 0) return;
    for (Window child : children_of(display, window))
        collect(display, child, pid, depth - 1, found);
}

// Reads up to 1024 items of a 32-bit property; a longer one is cut there. An absent property,
// another type or a vanished window all give an empty list, so callers need no separate error
// path.
std::vector<unsigned long> property_values(Display* display, Window window, const char* name,
                                           Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

}  // namespace

std::vector<TopLevel> X11Display::windows_of(pid_t pid) {
    Display* display = as_display(m_display);
    Window root = DefaultRootWindow(display);
    std::vector<TopLevel> found;
    for (Window top : children_of(display, root)) {
        std::vector<Window> windows;
        collect(display, top, pid, 3, windows);
        for (Window window : windows) {
            std::string title = title_of(display, window);
            if (title.empty()) continue;  // the toolkit's hidden leader window
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes)) continue;
            // The attributes give a position relative to the parent, which under a window manager
            // is a frame. Translating the window's own origin to the root gives the screen
            // position: a client at (1, 20) in a borderless frame at (100, 50) comes out at (101,
            // 70).
            int x = attributes.x, y = attributes.y;
            Window child;
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
            // IsViewable also needs every ancestor to be mapped, so a client inside an unmapped
            // frame counts as not mapped.
            found.push_back(TopLevel{window, title, x, y, attributes.width, attributes.height,
                                     attributes.map_state == IsViewable});
        }
    }
    return found;
}

std::optional<TopLevel> mapped_window(X11Display& x11, pid_t pid, int width, int height) {
    for (const auto& window : x11.windows_of(pid)) {
        if (window.mapped && window.width == width && window.height == height) return window;
    }
    return std::nullopt;
}

// Both bounds are strict: heights 833 to 879 pass, while 832, a page with no menu bar, and 880 do
// not.
bool has_main_window_size(const TopLevel& window) {
    // A menu bar is one line of text, well under 48 pixels high.
    return window.width == 1280 && window.height > 832 && window.height < 832 + 48;
}

std::optional<TopLevel> mapped_main_window(X11Display& x11, pid_t pid) {
    for (const auto& window : x11.windows_of(pid)) {
        if (window.mapped && has_main_window_size(window)) return window;
    }
    return std::nullopt;
}

// Uses collect directly rather than windows_of, which would drop a menu window that has no title.
// A menu window that exists but is hidden does not count.
bool X11Display::menu_shown(pid_t pid) {
    Display* display = as_display(m_display);
    const Atom kinds[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
                          XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False)};
    for (Window top : children_of(display, DefaultRootWindow(display))) {
        std::vector<Window> windows;
        collect(display, top, pid, 3, windows);
        for (Window window : windows) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            // The property may list several types, so a match at any place in it is enough.
            for (unsigned long type :
                 property_values(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
                if (std::find(std::begin(kinds), std::end(kinds), type) != std::end(kinds))
                    return true;
            }
        }
    }
    return false;
}

// The property holds atoms, which are turned into names one by one. A window with no states set
// gives an empty list, and has_state is then false for any name.
std::vector<std::string> X11Display::states(unsigned long window) {
    Display* display = as_display(m_display);
    std::vector<std::string> names;
    for (unsigned long atom : property_values(display, window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(display, static_cast<Atom>(atom));
        if (name) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

bool X11Display::has_state(unsigned long window, const std::string& state) {
    for (const auto& name : states(window)) {
        if (name == state) return true;
    }
    return false;
}

// The property WM_STATE has a type that is also called WM_STATE, hence the same atom twice. Its
// first value is the state; when no window manager has written it, the answer is false.
bool X11Display::iconic(unsigned long window) {
    Display* display = as_display(m_display);
    auto values =
        property_values(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False));
    return !values.empty() && values[0] == IconicState;
}

unsigned long X11Display::transient_for(unsigned long window) {
    Window parent = 0;
    if (!XGetTransientForHint(as_display(m_display), window, &parent)) return 0;
    return parent;
}

// Toolkits may put the focus on an inner window, so the walk climbs from the focused window
// through its parents until it meets `window` or the root. None and PointerRoot are special values
// rather than windows, and end the walk at once.
bool X11Display::has_focus(unsigned long window) {
    Display* display = as_display(m_display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window root = DefaultRootWindow(display);
    while (focus && focus != PointerRoot && focus != root) {
        if (focus == window) return true;
        Window parent, *children = nullptr, top;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &top, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

// The message goes to the root window with the substructure masks because a window manager listens
// there; sent to the window itself, it would reach the program instead.
void X11Display::activate(unsigned long window) {
    Display* display = as_display(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager or task bar: a person's request
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// When a window manager runs, the server redirects this request to it, so the final size is the
// manager's decision and comes later.
void X11Display::resize(unsigned long window, int width, int height) {
    Display* display = as_display(m_display);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

void X11Display::set_maximized(unsigned long window, bool maximized) {
    Display* display = as_display(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximized ? 1 : 0;  // add or remove
    // One message can carry two states, so both directions change together instead of passing
    // through a half-maximised state.
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 2;  // from a pager or task bar: a person's request
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The root property points to a small window that the manager keeps, and the name is read from
// that one. If a manager has ended and left the root property behind, the second read fails and
// the result is still empty.
std::string X11Display::window_manager_name() {
    Display* display = as_display(m_display);
    auto check =
        property_values(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return "";
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, static_cast<Window>(check[0]),
                           XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return name;
}

// Every name is resolved before the first event is sent, so an unknown key throws without leaving
// a modifier held down. "ctrl+q" becomes Control_L down, q down, q up, Control_L up.
void X11Display::press(const std::string& keys) {
    Display* display = as_display(m_display);
    std::vector<KeyCode> codes;
    std::stringstream parts(keys);
    std::string part;
    while (std::getline(parts, part, '+')) {
        std::string name = part == "ctrl"    ? "Control_L"
                           : part == "shift" ? "Shift_L"
                           : part == "alt"   ? "Alt_L"
                                             : part;
        KeySym symbol = XStringToKeysym(name.c_str());
        if (symbol == NoSymbol) throw std::runtime_error("no such key: " + part);
        // A keycode names a physical key, not a shifted symbol: "Q" presses the same key as "q",
        // so shift has to be named in `keys`.
        codes.push_back(XKeysymToKeycode(display, symbol));
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);
}

void X11Display::click(int x, int y, int button) {
    Display* display = as_display(m_display);
    // XTest button events happen wherever the pointer is, so the motion has to come first.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    XFlush(display);
}

// The viewable check comes before XGetImage because the server refuses to read a window that is
// not on the screen. That case, and a window that vanishes in between, give an image of width 0.
WindowImage X11Display::capture(unsigned long window) {
    Display* display = as_display(m_display);
    WindowImage image;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return image;
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    // The mask keeps the low 24 bits and drops whatever fills the top byte: 0xFF203040 is stored
    // as 0x203040.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(XGetPixel(shot, x, y) & 0xFFFFFF);
    }
    XDestroyImage(shot);
    return image;
}

void X11Display::lock_keyboard_group(int group) {
    Display* display = as_display(m_display);
    if (!XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group)))
        throw std::runtime_error("the keyboard group could not be locked");
    // Waits until the server has handled the request, so a key pressed next is already read in the
    // new group.
    XSync(display, False);
}

// Finds the physical key that carries the symbol, then asks what that key gives in the current
// group at level 0, the unshifted one. The result is empty when no key carries the symbol or the
// group has nothing on it.
std::string X11Display::key_in_active_group(const std::string& key) {
    Display* display = as_display(m_display);
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
    XkbStateRec state{};
    if (!code || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return "";
    const char* name = XKeysymToString(XkbKeycodeToKeysym(display, code, state.group, 0));
    return name ? name : "";
}

// Unlike the requests to a window manager, this goes to the window itself. With no event mask, the
// server delivers it to the client that created the window, which then decides whether to close.
void send_close_request(void* opaque, unsigned long window) {
    Display* display = static_cast<Display*>(opaque);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void X11Display::request_close(unsigned long window) {
    send_close_request(m_display, window);
}

int X11Display::screen_width() const {
    return DisplayWidth(as_display(m_display), DefaultScreen(as_display(m_display)));
}

int X11Display::screen_height() const {
    return DisplayHeight(as_display(m_display), DefaultScreen(as_display(m_display)));
}

StartupMessages::StartupMessages() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) throw std::runtime_error("cannot open the X display");
    Display* display = as_display(m_display);
    // Senders address the root window with the property-change mask.
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    // Makes sure the server knows of the selection before the constructor returns, so messages
    // from a program started afterwards are not missed.
    XSync(display, False);
}

StartupMessages::~StartupMessages() {
    XCloseDisplay(as_display(m_display));
}

std::vector<std::string> StartupMessages::received() {
    Display* display = as_display(m_display);
    Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    // Brings in everything the server has already sent, so the loop below can drain the queue
    // without blocking.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        Atom type = event.xclient.message_type;
        if (type != begin && type != more) continue;
        unsigned long sender = event.xclient.window;
        auto partial = std::find_if(m_partial.begin(), m_partial.end(),
                                    [&](const auto& entry) { return entry.first == sender; });
        // A new beginning from the same sender discards its unfinished text. A continuation with
        // no known beginning is skipped, since its start was not seen.
        if (type == begin) {
            if (partial != m_partial.end()) m_partial.erase(partial);
            m_partial.emplace_back(sender, std::string());
            partial = m_partial.end() - 1;
        } else if (partial == m_partial.end()) {
            continue;
        }
        // A message travels in pieces of 20 bytes and ends with a zero byte.
        const char* bytes = event.xclient.data.b;
        // A piece shorter than 20 bytes ends the message: 45 bytes arrive as 20, 20 and 5. A text
        // of exactly 40 bytes needs a third piece that starts with the zero byte, which adds
        // nothing but completes it.
        size_t length = 0;
        while (length < 20 && bytes[length] != 0) ++length;
        partial->second.append(bytes, length);
        if (length < 20) {
            // The text is copied out before the erase, which invalidates `partial`. Finished
            // messages stay in the list, so each call returns the earlier ones again.
            m_messages.push_back(partial->second);
            m_partial.erase(partial);
        }
    }
    return m_messages;
}

}  // namespace quillmark::testing
