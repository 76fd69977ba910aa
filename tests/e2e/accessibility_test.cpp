#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "product/product.hpp"
#include "support/known_engine_lines.hpp"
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

// An accessible on the accessibility bus, asked through plain D-Bus calls: libatspi would
// handle the bus's events inside its own calls, which this test, without a loop, need not read.
struct Node {
    GDBusConnection* bus = nullptr;  // the accessibility bus
    std::string name_on_bus, path;

    explicit operator bool() const { return bus && !path.empty(); }

    GVariant* call(const char* interface, const char* method, GVariant* parameters,
                   const char* reply) const {
        return g_dbus_connection_call_sync(bus, name_on_bus.c_str(), path.c_str(), interface,
                                           method, parameters, G_VARIANT_TYPE(reply),
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }
    std::string name() const {
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
        if (!reply) return "";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                                 ? g_variant_get_string(value, nullptr)
                                 : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return result;
    }
    AtspiRole role() const {
        GVariant* reply = call("org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
        if (!reply) return ATSPI_ROLE_INVALID;
        guint32 role = 0;
        g_variant_get(reply, "(u)", &role);
        g_variant_unref(reply);
        return static_cast<AtspiRole>(role);
    }
    bool has(AtspiStateType state) const {
        GVariant* reply = call("org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
        if (!reply) return false;
        GVariantIter* words = nullptr;
        g_variant_get(reply, "(au)", &words);
        guint32 word = 0, bits[2] = {0, 0};
        for (int i = 0; i < 2 && g_variant_iter_next(words, "u", &word); ++i) bits[i] = word;
        g_variant_iter_free(words);
        g_variant_unref(reply);
        int index = static_cast<int>(state);
        return index < 64 && (bits[index / 32] >> (index % 32)) & 1u;
    }
    // Asked one by one: a web view's page lives in its content process, which the toolkit's
    // side gives as the one child at index 0 and leaves out of the whole list.
    std::vector<Node> children() const {
        std::vector<Node> result;
        GVariant* reply =
            call("org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)");
        if (!reply) return result;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        int count =
            g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
        g_variant_unref(value);
        g_variant_unref(reply);
        for (int i = 0; i < count && i < 1000; ++i) {
            GVariant* child_reply = call("org.a11y.atspi.Accessible", "GetChildAtIndex",
                                         g_variant_new("(i)", i), "((so))");
            if (!child_reply) continue;
            const char* owner = nullptr;
            const char* child = nullptr;
            g_variant_get(child_reply, "((&s&o))", &owner, &child);
            if (!std::string_view(child).ends_with("/null"))
                result.push_back(Node{bus, owner, child});
            g_variant_unref(child_reply);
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
        GVariant* reply =
            call("org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)");
        if (!reply) return "";
        const char* content = nullptr;
        g_variant_get(reply, "(&s)", &content);
        std::string result = content ? content : "";
        g_variant_unref(reply);
        return result;
    }
    bool act() const {
        GVariant* reply = call("org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)");
        if (!reply) return false;
        gboolean done = FALSE;
        g_variant_get(reply, "(b)", &done);
        g_variant_unref(reply);
        return done;
    }
};

// The tree below `node` as text, for a failure's message.
std::string outline(const Node& node, int depth = 12, int indent = 0) {
    std::string text = std::string(indent, ' ') + std::to_string(node.role()) + " \"" +
                       node.name() + "\" " + node.name_on_bus + node.path + "\n";
    if (depth > 0)
        for (const Node& child : node.children()) text += outline(child, depth - 1, indent + 2);
    return text;
}

std::function<bool(const Node&)> named(AtspiRole role, const std::string& name) {
    return [=](const Node& node) { return node.role() == role && node.name() == name; };
}

// The program's application on the accessibility bus, found by its process.
Node application_of(GDBusConnection* bus, pid_t pid) {
    Node desktop{bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    for (const Node& application : desktop.children()) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", application.name_on_bus.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) continue;
        guint32 owner = 0;
        g_variant_get(reply, "(u)", &owner);
        g_variant_unref(reply);
        if (static_cast<pid_t>(owner) == pid) return application;
    }
    return Node();
}

// One launch for every fact: the names, the windows, the menu and its F10, the page taking the
// keyboard at the reveal, and the About dialog opened through its menu item's action.
TEST(Accessibility, AScreenReaderFindsTheApplicationItsWindowsMenuDialogAndPage) {
    AccessibilityBus bus;
    ASSERT_FALSE(bus.address().empty()) << "the accessibility bus did not start";
    GDBusConnection* a11y = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(a11y) << "cannot reach the accessibility bus";
    std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> a11y_owner(a11y, g_object_unref);

    LoopbackServer server;
    server.set_page(
        "<!doctype html><title>Hosted</title><h1>Hosted page</h1>"
        "<input autofocus aria-label='Words'>");
    server.hold(true);
    X11Display x11;
    Program::Options options = hosted_at(server.url());
    options.unset.push_back("NO_AT_BRIDGE");
    options.environment.emplace_back("AT_SPI_BUS_ADDRESS", bus.address());
    Program program(QUILLMARK_TEST, {}, options);
    const std::string name(product::kName);

    Node application;
    ASSERT_TRUE(
        wait_until([&] { return bool(application = application_of(a11y, program.pid())); }, 20s))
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
            return mapped_main_window(x11, program.pid()) &&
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
        << "the page's content is not on the accessibility bus:\n"
        << outline(main);
    EXPECT_TRUE(main.find([](const Node& node) { return node.role() == ATSPI_ROLE_DOCUMENT_WEB; }))
        << "no document";
    EXPECT_TRUE(main.find(named(ATSPI_ROLE_HEADING, "Hosted page")) ||
                main.find([](const Node& node) {
                    return node.role() == ATSPI_ROLE_HEADING && node.text() == "Hosted page";
                }));
    ASSERT_TRUE(wait_until(
        [&] {
            auto shown = mapped_main_window(x11, program.pid());
            return shown && x11.has_focus(shown->id);
        },
        10s));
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

    // F10 opens the menu bar's first menu, and a screen reader's action on its About item (as a
    // person reaches it, in the open menu) opens the About dialog.
    Node about_item = first_menu.find(named(ATSPI_ROLE_MENU_ITEM, "About " + name), 2);
    ASSERT_TRUE(about_item) << "no About item";
    // (Its action on an item of a closed menu would make GTK's own accessible of the item grab a
    // menu that was never realised, a critical of GTK's; a person reaches it in the open menu.)
    EXPECT_FALSE(about_item.has(ATSPI_STATE_SHOWING)) << "the menu is open before F10";
    x11.press("F10");
    EXPECT_TRUE(wait_until(
        [&] { return first_menu.has(ATSPI_STATE_SELECTED) && about_item.has(ATSPI_STATE_SHOWING); },
        10s))
        << "F10 did not open the menu bar";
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
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
    EXPECT_EQ(program.standard_output(), "");
}

// A page stuck in its script, as a screen reader meets it: the window names it in a notice whose
// buttons are on the bus with the keyboard on Wait, and Reload, pressed through the bus, brings
// the page back.
TEST(Accessibility, AScreenReaderPressesReloadOnTheNoticeOfAStuckPage) {
    AccessibilityBus bus;
    ASSERT_FALSE(bus.address().empty()) << "the accessibility bus did not start";
    GDBusConnection* a11y = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(a11y) << "cannot reach the accessibility bus";
    std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> a11y_owner(a11y, g_object_unref);

    LoopbackServer server;
    server.set_page(
        "<!doctype html><title>Hosted</title><h1>Stuck page</h1><input autofocus "
        "aria-label='Words'><script>addEventListener('keydown', () => { for (;;) {} })</script>");
    X11Display x11;
    Program::Options options = hosted_at(server.url());
    options.unset.push_back("NO_AT_BRIDGE");
    options.environment.emplace_back("AT_SPI_BUS_ADDRESS", bus.address());
    Program program(QUILLMARK_TEST, {}, options);
    const std::string name(product::kName);

    Node application;
    ASSERT_TRUE(
        wait_until([&] { return bool(application = application_of(a11y, program.pid())); }, 20s))
        << "the program is not on the accessibility bus";
    ASSERT_TRUE(wait_until(
        [&] {
            auto shown = mapped_main_window(x11, program.pid());
            return shown && x11.has_focus(shown->id);
        },
        20s))
        << "the main window did not come";
    Node main = application.find(named(ATSPI_ROLE_FRAME, name), 1);
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_until([&] { return bool(main.find(named(ATSPI_ROLE_ENTRY, "Words"))); }, 20s))
        << "the page's content is not on the accessibility bus";
    // Keys pressed as a person would: the first sets the page in its endless loop (only once its
    // content is on the bus, which a stuck content process could no longer answer for), the
    // next ones it never takes, and the engine hears that it does not answer.
    Node reload, wait;
    auto next_key = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until(
        [&] {
            reload = main.find(named(ATSPI_ROLE_PUSH_BUTTON, "Reload"));
            if (reload && reload.has(ATSPI_STATE_SHOWING)) return true;
            if (std::chrono::steady_clock::now() >= next_key) {
                x11.press("a");
                next_key += 1s;
            }
            return false;
        },
        40s))
        << "no notice with a Reload button:\n"
        << outline(main);
    wait = main.find(named(ATSPI_ROLE_PUSH_BUTTON, "Wait"));
    ASSERT_TRUE(wait) << "no Wait button";
    EXPECT_TRUE(wait.has(ATSPI_STATE_FOCUSED)) << "the keyboard is not on Wait";
    EXPECT_TRUE(wait.has(ATSPI_STATE_IS_DEFAULT)) << "Wait is not the default";
    EXPECT_TRUE(main.find(named(ATSPI_ROLE_LABEL, name + ": the page is not responding.")))
        << outline(main);

    server.set_page("<!doctype html><title>Hosted</title><h1>Calm page</h1>");
    int requests = server.requests();
    EXPECT_TRUE(reload.act());
    EXPECT_TRUE(wait_until(
        [&] {
            return server.requests() > requests &&
                   (main.find(named(ATSPI_ROLE_HEADING, "Calm page")) ||
                    main.find([](const Node& node) {
                        return node.role() == ATSPI_ROLE_HEADING && node.text() == "Calm page";
                    }));
        },
        20s))
        << "the page did not come back:\n"
        << outline(main);
    EXPECT_FALSE(reload.has(ATSPI_STATE_SHOWING)) << "the notice stayed";

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
    EXPECT_EQ(program.standard_output(), "");
}

}  // namespace
}  // namespace quillmark::testing
