// A drag source for the tests: offers a file list (text/uri-list) or plain text over the X
// drag-and-drop protocol, with the pointer moved through the XTest extension, as a file manager
// or a text editor would.
//
//   drag_source uri-list|uri-list-late|text DATA X,Y... drop|release
//
// uri-list-late answers the target's requests for the data only once the pointer has reached
// its last position, as a source that is slow to list its files would.
// Presses the button on a small window of its own, moves the pointer to each root position in
// turn, then releases the button: "drop" expects the window under the pointer to take the drop,
// "release" lets go wherever the pointer is. Prints one line for each answer it gets:
//   status WINDOW ACCEPT ACTION     for every position it reported
//   finished ACCEPTED ACTION        when the drop was taken
//   no drop                         when there was nothing to drop on
// Ends with status 0, or 1 with a reason on standard error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Plays the source's side of one XDND drag from button press to drop, on one thread and one
// display connection. The order matters: the window must be mapped and the selection owned before
// the button goes down, and the pointer is grabbed before it travels. For each point the program
// moves the pointer, finds the window below, tells it of entering and position, and waits for its
// answer. Events are read in wait_for and pause, and both also serve requests for the dragged
// data, because a target may ask for it at any moment of the drag.
constexpr long kVersion = 5;
// Applies to each wait separately, not to the whole run.
constexpr auto kTimeout = std::chrono::seconds(5);

struct Source {
    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    std::vector<Atom> types;
    std::string data;
    Time time = CurrentTime;
    bool holding_requests = false;
    std::vector<XSelectionRequestEvent> held;

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
};

// Exits without cleaning up: the X server itself drops the window, the grab and the selection when
// the connection closes.
[[noreturn]] void fail(const std::string& reason) {
    std::fprintf(stderr, "drag_source: %s\n", reason.c_str());
    std::exit(1);
}

std::string atom_name(const Source& source, Atom atom) {
    // Asking the server for the name of None is a protocol error, which Xlib's default handler
    // answers by ending the program. A target that refuses may well report None as its action.
    if (atom == None) return "none";
    char* name = XGetAtomName(source.display, atom);
    std::string text = name ? name : "?";
    if (name) XFree(name);
    return text;
}

// Hands the dragged data to whoever asks for it, in one of the offered types.
void answer_selection_request(const Source& source, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // A reply with property None means refusal. It stays that way unless the requested target is
    // TARGETS or one of the offered types.
    reply.property = None;
    // Old clients may leave the property out; by convention the target's atom then serves as the
    // property's name.
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == source.atom("TARGETS")) {
        // For format 32 Xlib expects an array of longs, whatever their size in memory. Atom is an
        // unsigned long, so the vector can be passed as it is.
        XChangeProperty(source.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(source.types.data()),
                        static_cast<int>(source.types.size()));
        reply.property = property;
    } else {
        for (Atom type : source.types) {
            if (type != request.target) continue;
            XChangeProperty(source.display, request.requestor, property, request.target, 8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(source.data.data()),
                            static_cast<int>(source.data.size()));
            reply.property = property;
        }
    }
    // With an empty event mask the event goes to the client that created the requesting window. It
    // is sent after the property is written, so the data is there when the reply arrives.
    XSendEvent(source.display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(source.display);
}

// Answers a request for the data now, or later while the source holds them.
void take_selection_request(Source& source, const XSelectionRequestEvent& request) {
    if (source.holding_requests) {
        source.held.push_back(request);
    } else {
        answer_selection_request(source, request);
    }
}

// Handles events until `wanted` takes one, answering requests for the data meanwhile.
void wait_for(Source& source, const char* what, const std::function<bool(const XEvent&)>& wanted) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (true) {
        while (XPending(source.display)) {
            XEvent event;
            XNextEvent(source.display, &event);
            if (event.type == SelectionRequest) {
                take_selection_request(source, event.xselectionrequest);
                continue;
            }
            if (event.type == MotionNotify) source.time = event.xmotion.time;
            if (event.type == ButtonRelease) source.time = event.xbutton.time;
            if (event.type == PropertyNotify) source.time = event.xproperty.time;
            if (wanted(event)) return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) fail(std::string("timed out waiting for ") + what);
        pollfd fd{ConnectionNumber(source.display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// Handles events for a while, as a person's hand takes its time between movements.
void pause(Source& source, std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (true) {
        while (XPending(source.display)) {
            XEvent event;
            XNextEvent(source.display, &event);
            if (event.type == SelectionRequest)
                take_selection_request(source, event.xselectionrequest);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd{ConnectionNumber(source.display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void send(const Source& source, Window target, const char* message, long l1, long l2, long l3,
          long l4) {
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.display = source.display;
    event.window = target;
    event.message_type = source.atom(message);
    event.format = 32;
    // The first value names the source's window in each message sent this way, so the target knows
    // whom to answer; the other four depend on the message.
    event.data.l[0] = static_cast<long>(source.window);
    event.data.l[1] = l1;
    event.data.l[2] = l2;
    event.data.l[3] = l3;
    event.data.l[4] = l4;
    XSendEvent(source.display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XFlush(source.display);
}

// The mere presence of a value in XdndAware counts; the protocol version in it is not compared. A
// missing property still returns Success, but with type None.
bool is_drop_target(const Source& source, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = nullptr;
    bool aware =
        XGetWindowProperty(source.display, window, source.atom("XdndAware"), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &value) == Success &&
        type != None && count > 0;
    if (value) XFree(value);
    return aware;
}

// The topmost window under the root position that takes drops, or None.
Window target_at(const Source& source, int x, int y) {
    // Goes down from the root, one child at a time, to the window that contains the point, and
    // returns the first one on the way that takes drops. An outer window thus wins over those
    // inside it, and a window manager's frame is passed through. Where there is no further child
    // the answer is None. The program's own window is never returned: a point such as (8, 8) on
    // top of it gives None.
    Window window = source.root;
    while (true) {
        int local_x, local_y;
        Window child = None;
        XTranslateCoordinates(source.display, source.root, window, x, y, &local_x, &local_y,
                              &child);
        if (child == None) return None;
        if (child != source.window && is_drop_target(source, child)) return child;
        window = child;
    }
}

bool is_message(const Source& source, const XEvent& event, const char* message) {
    return event.type == ClientMessage && event.xclient.message_type == source.atom(message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) fail("usage: drag_source uri-list|uri-list-late|text DATA X,Y... drop|release");
    Source source;
    source.display = XOpenDisplay(nullptr);
    if (!source.display) fail("cannot open the display");
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(source.display, &event_base, &error_base, &major, &minor))
        fail("the display has no XTest extension");
    std::string kind = argv[1];
    source.data = argv[2];
    if (kind == "uri-list" || kind == "uri-list-late") {
        source.types = {source.atom("text/uri-list")};
        source.holding_requests = kind == "uri-list-late";
    } else if (kind == "text") {
        source.types = {source.atom("text/plain;charset=utf-8"), source.atom("UTF8_STRING"),
                        source.atom("text/plain")};
    } else {
        fail("unknown kind " + kind);
    }
    std::vector<std::pair<int, int>> points;
    for (int i = 3; i < argc - 1; ++i) {
        int x, y;
        if (std::sscanf(argv[i], "%d,%d", &x, &y) != 2) fail(std::string("bad point ") + argv[i]);
        points.emplace_back(x, y);
    }
    std::string ending = argv[argc - 1];
    if (ending != "drop" && ending != "release") fail("the last argument is drop or release");

    // A small window of its own in the screen's top-left corner, where the button goes down.
    source.root = DefaultRootWindow(source.display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask;
    source.window =
        XCreateWindow(source.display, source.root, 0, 0, 16, 16, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(source.display, source.window);
    wait_for(source, "the source window to map",
             [](const XEvent& event) { return event.type == MapNotify; });
    // A server time to own the drag's selection from.
    XChangeProperty(source.display, source.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("drag source"), 11);
    wait_for(source, "a server time",
             [](const XEvent& event) { return event.type == PropertyNotify; });
    XSetSelectionOwner(source.display, source.atom("XdndSelection"), source.window, source.time);
    XChangeProperty(source.display, source.window, source.atom("XdndTypeList"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(source.types.data()),
                    static_cast<int>(source.types.size()));

    XTestFakeMotionEvent(source.display, -1, 8, 8, CurrentTime);
    XTestFakeButtonEvent(source.display, 1, True, CurrentTime);
    XFlush(source.display);
    wait_for(source, "the button press",
             [](const XEvent& event) { return event.type == ButtonPress; });
    if (XGrabPointer(source.display, source.window, False,
                     PointerMotionMask | ButtonMotionMask | ButtonReleaseMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        fail("cannot grab the pointer");

    Window target = None;
    bool accepted = false;
    Atom copy = source.atom("XdndActionCopy");
    for (auto [x, y] : points) {
        XTestFakeMotionEvent(source.display, -1, x, y, CurrentTime);
        XFlush(source.display);
        wait_for(source, "the pointer to move", [&, x = x, y = y](const XEvent& event) {
            return event.type == MotionNotify && event.xmotion.x_root == x &&
                   event.xmotion.y_root == y;
        });
        Window under = target_at(source, x, y);
        if (under != target) {
            if (target != None) send(source, target, "XdndLeave", 0, 0, 0, 0);
            target = under;
            accepted = false;
            if (target != None) {
                long more = source.types.size() > 3 ? 1 : 0;
                send(source, target, "XdndEnter", (kVersion << 24) | more,
                     static_cast<long>(source.types[0]),
                     source.types.size() > 1 ? static_cast<long>(source.types[1]) : 0,
                     source.types.size() > 2 ? static_cast<long>(source.types[2]) : 0);
            }
        }
        if (target == None) continue;
        send(source, target, "XdndPosition", 0, (static_cast<long>(x) << 16) | y,
             static_cast<long>(source.time), static_cast<long>(copy));
        wait_for(source, "the target's status", [&](const XEvent& event) {
            if (!is_message(source, event, "XdndStatus")) return false;
            accepted = event.xclient.data.l[1] & 1;
            std::printf("status %lu %d %s\n", static_cast<unsigned long>(event.xclient.data.l[0]),
                        accepted ? 1 : 0,
                        atom_name(source, static_cast<Atom>(event.xclient.data.l[4])).c_str());
            return true;
        });
        pause(source, std::chrono::milliseconds(50));
    }
    source.holding_requests = false;
    for (const XSelectionRequestEvent& request : std::exchange(source.held, {}))
        answer_selection_request(source, request);
    pause(source, std::chrono::milliseconds(50));

    XTestFakeButtonEvent(source.display, 1, False, CurrentTime);
    XFlush(source.display);
    wait_for(source, "the button release",
             [](const XEvent& event) { return event.type == ButtonRelease; });
    XUngrabPointer(source.display, source.time);
    if (ending == "drop" && target != None && accepted) {
        send(source, target, "XdndDrop", 0, static_cast<long>(source.time), 0, 0);
        wait_for(source, "the drop to finish", [&](const XEvent& event) {
            if (!is_message(source, event, "XdndFinished")) return false;
            std::printf("finished %d %s\n", (event.xclient.data.l[1] & 1) ? 1 : 0,
                        atom_name(source, static_cast<Atom>(event.xclient.data.l[2])).c_str());
            return true;
        });
    } else {
        if (target != None) send(source, target, "XdndLeave", 0, 0, 0, 0);
        std::printf("no drop\n");
    }
    std::fflush(stdout);
    XDestroyWindow(source.display, source.window);
    XCloseDisplay(source.display);
    return 0;
}
