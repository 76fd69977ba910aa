#include "support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>

namespace quillmark::testing {
namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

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

X11Display::X11Display() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) throw std::runtime_error("cannot open the X display");
    // Windows come and go while they are looked at; a request about one that has just gone is
    // not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Display::~X11Display() {
    XCloseDisplay(as_display(m_display));
}

std::vector<TopLevel> X11Display::windows_of(pid_t pid) {
    Display* display = as_display(m_display);
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    std::vector<TopLevel> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        if (window_pid(display, children[i]) != pid) continue;
        std::string title = title_of(display, children[i]);
        if (title.empty()) continue;  // the toolkit's hidden leader window
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        found.push_back(TopLevel{children[i], title, attributes.x, attributes.y, attributes.width,
                                 attributes.height, attributes.map_state == IsViewable});
    }
    if (children) XFree(children);
    return found;
}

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
    XSync(display, False);
}

StartupMessages::~StartupMessages() {
    XCloseDisplay(as_display(m_display));
}

std::vector<std::string> StartupMessages::received() {
    Display* display = as_display(m_display);
    Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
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
        if (type == begin) {
            if (partial != m_partial.end()) m_partial.erase(partial);
            m_partial.emplace_back(sender, std::string());
            partial = m_partial.end() - 1;
        } else if (partial == m_partial.end()) {
            continue;
        }
        // A message travels in pieces of 20 bytes and ends with a zero byte.
        const char* bytes = event.xclient.data.b;
        size_t length = 0;
        while (length < 20 && bytes[length] != 0) ++length;
        partial->second.append(bytes, length);
        if (length < 20) {
            m_messages.push_back(partial->second);
            m_partial.erase(partial);
        }
    }
    return m_messages;
}

}  // namespace quillmark::testing
