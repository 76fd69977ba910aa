#include <atspi/atspi.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "product/product.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/x11_windows.hpp"

// The program as a screen reader meets it, through the accessibility bus (AT-SPI): its name, its
// windows, its menu, its About dialog, its page, and the keyboard. The tests' sessions keep
// toolkits off the accessibility bus (NO_AT_BRIDGE=1); this one starts a bus of its own and lets
// the program onto it.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// The accessibility bus, started by the desktop's launcher on the session bus, and its address.
class AccessibilityBus {
  public:
    AccessibilityBus() {
        Program::Options options;
        // Without a display the launcher leaves the display's root window alone, where it would
        // leave its address for every later program on the display.
        options.with_display = false;
        m_launcher = std::make_unique<Program>(
            kBusLauncher, std::vector<std::string>{"--launch-immediately"}, options);
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return;
        wait_until(
            [&] {
                GVariant* reply = g_dbus_connection_call_sync(
                    session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
                if (!reply) return false;
                const char* address = nullptr;
                g_variant_get(reply, "(&s)", &address);
                m_address = address ? address : "";
                g_variant_unref(reply);
                return !m_address.empty();
            },
            10s);
        g_object_unref(session);
    }
    ~AccessibilityBus() {
        // Ended so that it takes its bus with it.
        ::kill(m_launcher->pid(), SIGTERM);
        m_launcher->wait_exit(10s);
    }

    const std::string& address() const { return m_address; }

  private:
    std::unique_ptr<Program> m_launcher;
    std::string m_address;
};

// A reference to an accessible of libatspi.
struct Node {
    AtspiAccessible* object = nullptr;

    Node() = default;
    explicit Node(AtspiAccessible* adopted) : object(adopted) {}
    Node(const Node& other) : object(other.object) {
        if (object) g_object_ref(object);
    }
    Node& operator=(Node other) {
        std::swap(object, other.object);
        return *this;
    }
    ~Node() {
        if (object) g_object_unref(object);
    }
    explicit operator bool() const { return object != nullptr; }

    std::string name() const {
        char* text = atspi_accessible_get_name(object, nullptr);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    AtspiRole role() const { return atspi_accessible_get_role(object, nullptr); }
    bool has(AtspiStateType state) const {
        AtspiStateSet* states = atspi_accessible_get_state_set(object);
        bool found = states && atspi_state_set_contains(states, state);
        if (states) g_object_unref(states);
        return found;
    }
    std::vector<Node> children() const {
        std::vector<Node> result;
        int count = atspi_accessible_get_child_count(object, nullptr);
        for (int i = 0; i < count && i < 1000; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr))
                result.emplace_back(child);
        }
        return result;
    }
    // The first below this one (depth first, this one included) that `match` takes.
    Node find(const std::function<bool(const Node&)>& match, int depth = 40) const {
        if (match(*this)) return *this;
        if (depth == 0) return Node();
        for (const Node& child : children()) {
            if (Node found = child.find(match, depth - 1)) return found;
        }
        return Node();
    }
    std::string text() const {
        AtspiText* text = atspi_accessible_get_text_iface(object);
        if (!text) return "";
        char* content = atspi_text_get_text(text, 0, -1, nullptr);
        std::string result = content ? content : "";
        g_free(content);
        g_object_unref(text);
        return result;
    }
    bool act() const {
        AtspiAction* action = atspi_accessible_get_action_iface(object);
        if (!action) return false;
        bool done = atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }
};

std::function<bool(const Node&)> named(AtspiRole role, const std::string& name) {
    return [=](const Node& node) { return node.role() == role && node.name() == name; };
}

// The program's application on the accessibility bus, found by its process.
Node application_of(pid_t pid) {
    Node desktop(atspi_get_desktop(0));
    for (const Node& application : desktop.children()) {
        if (static_cast<pid_t>(atspi_accessible_get_process_id(application.object, nullptr)) ==
            pid) {
            // Asked afresh every time: no events are read here that would bring a cache up to
            // date.
            atspi_accessible_set_cache_mask(application.object, ATSPI_CACHE_NONE);
            return application;
        }
    }
    return Node();
}

// One launch for every fact: the names, the windows, the menu and its F10, the page taking the
// keyboard at the reveal, and the About dialog opened through its menu item's action.
TEST(Accessibility, AScreenReaderFindsTheApplicationItsWindowsMenuDialogAndPage) {
    AccessibilityBus bus;
    ASSERT_FALSE(bus.address().empty()) << "the accessibility bus did not start";
    setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), 1);
    ASSERT_EQ(atspi_init(), 0);

    LoopbackServer server;
    server.set_page(
        "<!doctype html><title>Hosted</title><h1>Hosted page</h1>"
        "<input autofocus aria-label='Words'>");
    server.hold(true);
    X11Display x11;
    Program::Options options = hosted_at(server.url());
    options.environment.emplace_back("NO_AT_BRIDGE", "0");
    options.environment.emplace_back("AT_SPI_BUS_ADDRESS", bus.address());
    Program program(QUILLMARK_TEST, {}, options);
    const std::string name(product::kName);

    Node application;
    ASSERT_TRUE(wait_until([&] { return bool(application = application_of(program.pid())); }, 20s))
        << "the program is not on the accessibility bus";
    EXPECT_EQ(application.name(), name);
    ASSERT_TRUE(wait_until(
        [&] {
            Node splash = application.find(named(ATSPI_ROLE_FRAME, name + " is starting"), 1);
            return splash && splash.has(ATSPI_STATE_SHOWING);
        },
        20s))
        << "no splash window that says the program is starting";

    server.hold(false);
    ASSERT_TRUE(wait_until(
        [&] {
            return mapped_window(x11, program.pid(), 1280, 832) &&
                   !mapped_window(x11, program.pid(), 360, 360);
        },
        20s))
        << "the main window did not replace the splash window";
    Node main = application.find(named(ATSPI_ROLE_FRAME, name), 1);
    ASSERT_TRUE(main) << "the main window has no accessible name";

    // The keyboard is in the page at once: what is typed reaches its focused field.
    Node field;
    ASSERT_TRUE(
        wait_until([&] { return bool(field = main.find(named(ATSPI_ROLE_ENTRY, "Words"))); }, 20s))
        << "the page's content is not on the accessibility bus";
    EXPECT_TRUE(main.find([](const Node& node) { return node.role() == ATSPI_ROLE_DOCUMENT_WEB; }))
        << "no document";
    EXPECT_TRUE(main.find(named(ATSPI_ROLE_HEADING, "Hosted page")) ||
                main.find([](const Node& node) {
                    return node.role() == ATSPI_ROLE_HEADING && node.text() == "Hosted page";
                }));
    ASSERT_TRUE(wait_until(
        [&] { return x11.has_focus(mapped_window(x11, program.pid(), 1280, 832)->id); }, 10s));
    x11.press("h");
    x11.press("i");
    EXPECT_TRUE(wait_until([&] { return field.text() == "hi"; }, 10s))
        << "typed into the page, which shows \"" << field.text() << "\"";

    // The menu bar and its items.
    Node menu_bar =
        main.find([](const Node& node) { return node.role() == ATSPI_ROLE_MENU_BAR; }, 6);
    ASSERT_TRUE(menu_bar) << "no menu bar";
    std::vector<std::string> titles;
    for (const Node& menu : menu_bar.children()) titles.push_back(menu.name());
    for (const char* title : {name.c_str(), "File", "Edit", "Window"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    Node first_menu = menu_bar.children().at(0);
    EXPECT_TRUE(first_menu.find(named(ATSPI_ROLE_MENU_ITEM, "Quit " + name), 2));

    // F10 opens the menu bar at its first menu; Escape closes it again.
    x11.press("F10");
    EXPECT_TRUE(wait_until(
        [&] { return first_menu.has(ATSPI_STATE_SELECTED) || first_menu.has(ATSPI_STATE_ARMED); },
        10s))
        << "F10 did not open the menu bar";
    x11.press("Escape");
    x11.press("Escape");

    // The About dialog, opened by its menu item's action.
    Node about_item = first_menu.find(named(ATSPI_ROLE_MENU_ITEM, "About " + name), 2);
    ASSERT_TRUE(about_item) << "no About item";
    EXPECT_TRUE(about_item.act());
    Node about;
    EXPECT_TRUE(wait_until(
        [&] {
            about = application.find(named(ATSPI_ROLE_DIALOG, "About " + name), 1);
            return about && about.has(ATSPI_STATE_SHOWING);
        },
        10s))
        << "no About dialog";
    if (about) {
        EXPECT_TRUE(about.find([&](const Node& node) {
            return node.role() == ATSPI_ROLE_LABEL && node.name() == product::kVersion;
        })) << "the About dialog does not show the version";
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_error(), "");
}

}  // namespace
}  // namespace quillmark::testing
