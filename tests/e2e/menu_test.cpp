#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "product/product.hpp"
#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/session_manager.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// The application menu's shortcuts, the About dialog, a second launch and the end of the
// desktop session, as a person meets them: the built program under a real window manager
// (openbox), with keys pressed through XTest.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

std::optional<TopLevel> titled(X11Display& x11, pid_t pid, const std::string& title) {
    for (const auto& window : x11.windows_of(pid)) {
        if (window.mapped && window.title == title) return window;
    }
    return std::nullopt;
}

// The program, its page server and the display, under openbox.
struct Session {
    WindowManager window_manager;
    LoopbackServer server;
    X11Display x11;
    std::unique_ptr<Program> program;

    explicit Session(bool held = false, std::string page = "") {
        if (!page.empty()) server.set_page(std::move(page));
        server.hold(held);
        program = std::make_unique<Program>(QUILLMARK_TEST, std::vector<std::string>{},
                                            hosted_at(server.url()));
    }
    ~Session() { server.hold(false); }

    pid_t pid() const { return program->pid(); }
    std::optional<TopLevel> splash() { return mapped_window(x11, pid(), 360, 360); }
    std::optional<TopLevel> main() { return mapped_main_window(x11, pid()); }

    // Waits until the window is shown and has the keyboard focus.
    ::testing::AssertionResult focused(std::function<std::optional<TopLevel>()> window,
                                       const char* what) {
        if (!wait_until([&] { return window() && x11.has_focus(window()->id); }, 20s))
            return ::testing::AssertionFailure() << what << " was not shown with the focus";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult main_focused() {
        return focused([this] { return main(); }, "the main window");
    }
    ::testing::AssertionResult splash_focused() {
        return focused([this] { return splash(); }, "the splash window");
    }
    bool running_after(std::chrono::milliseconds time) { return !program->wait_exit(time); }
};

TEST(Shortcuts, CtrlQWhileOnlyTheSplashIsShownEndsAtOnceWithZero) {
    Session session(true);
    ASSERT_TRUE(session.splash_focused());
    ASSERT_TRUE(wait_until([&] { return session.server.requests() > 0; }, 20s));
    EXPECT_FALSE(session.main());
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(2s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

TEST(Shortcuts, CtrlWOnTheRevealedMainWindowEndsWithZero) {
    Session session;
    ASSERT_TRUE(session.main_focused());
    EXPECT_FALSE(session.splash());
    session.x11.press("ctrl+w");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

TEST(Shortcuts, CtrlWOnTheSplashBeforeTheRevealKeepsTheProgramRunningUntilTheReveal) {
    Session session(true);
    ASSERT_TRUE(session.splash_focused());
    session.x11.press("ctrl+w");
    ASSERT_TRUE(wait_until([&] { return !session.splash(); }, 10s));
    EXPECT_TRUE(session.running_after(500ms)) << "the program ended while its main window existed";
    EXPECT_FALSE(session.main());
    session.server.hold(false);
    ASSERT_TRUE(session.main_focused());
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

TEST(Shortcuts, CtrlMAndCtrlHMinimiseAndTheProgramKeepsRunning) {
    Session session;
    ASSERT_TRUE(session.main_focused());
    unsigned long main = session.main()->id;
    for (const char* keys : {"ctrl+m", "ctrl+h"}) {
        session.x11.press(keys);
        EXPECT_TRUE(wait_until([&] { return session.x11.iconic(main); }, 10s)) << keys;
        EXPECT_TRUE(session.x11.has_state(main, "_NET_WM_STATE_HIDDEN")) << keys;
        EXPECT_TRUE(session.running_after(500ms)) << keys;
        session.x11.activate(main);
        ASSERT_TRUE(session.main_focused()) << "after " << keys;
    }
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

TEST(Shortcuts, F11SetsAndClearsFullScreen) {
    Session session;
    ASSERT_TRUE(session.main_focused());
    unsigned long main = session.main()->id;
    auto full_screen = [&] { return session.x11.has_state(main, "_NET_WM_STATE_FULLSCREEN"); };
    session.x11.press("F11");
    EXPECT_TRUE(wait_until(full_screen, 10s));
    session.x11.press("F11");
    EXPECT_TRUE(wait_until([&] { return !full_screen(); }, 10s));
    EXPECT_TRUE(session.running_after(200ms));
    session.x11.press("ctrl+w");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
}

// Text moves between two fields of a page with Ctrl+A, Ctrl+X and Ctrl+V, and back and forth
// with Ctrl+Z and Shift+Ctrl+Z; the page reports its fields on every change.
TEST(Shortcuts, EditingShortcutsMoveTextInAPage) {
    Session session(false,
                    "<!doctype html><input id=a value='moved text' autofocus><input id=b>"
                    "<script>addEventListener('input', () => fetch('/report?' +"
                    " new URLSearchParams({a: a.value, b: b.value})));</script>");
    ASSERT_TRUE(session.main_focused());
    auto last_report = [&] {
        std::string last;
        for (const auto& head : session.server.request_heads()) {
            if (head.rfind("GET /report?", 0) == 0) last = head.substr(4, head.find(' ', 4) - 4);
        }
        return last;
    };
    auto reports = [&](const std::string& expected) {
        bool seen = wait_until([&] { return last_report() == expected; }, 10s);
        if (!seen) ADD_FAILURE() << "the page last reported " << last_report();
        return seen;
    };
    session.x11.press("ctrl+a");
    session.x11.press("ctrl+x");
    ASSERT_TRUE(reports("/report?a=&b="));
    session.x11.press("Tab");
    session.x11.press("ctrl+v");
    ASSERT_TRUE(reports("/report?a=&b=moved+text"));
    session.x11.press("ctrl+z");
    ASSERT_TRUE(reports("/report?a=&b="));
    session.x11.press("shift+ctrl+z");
    ASSERT_TRUE(reports("/report?a=&b=moved+text"));
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

// A page has the keys first, as it does in a browser: it may keep Ctrl+H for itself, and what it
// leaves goes to the menu. Quitting is the application's before the page sees it.
TEST(Shortcuts, APageKeepsItsOwnShortcutsButCannotKeepTheUserIn) {
    Session session(false,
                    "<!doctype html><p>keys</p><script>"
                    "addEventListener('keydown', (e) => {"
                    "  if (!e.ctrlKey) return;"
                    "  fetch('/key?' + e.key);"
                    "  if ('hqw'.includes(e.key)) e.preventDefault();"
                    "});</script>");
    ASSERT_TRUE(session.main_focused());
    unsigned long main = session.main()->id;
    auto page_saw = [&](const std::string& key) {
        for (const auto& head : session.server.request_heads()) {
            if (head.rfind("GET /key?" + key + " ", 0) == 0) return true;
        }
        return false;
    };
    auto full_screen = [&] { return session.x11.has_state(main, "_NET_WM_STATE_FULLSCREEN"); };
    session.x11.press("ctrl+h");
    ASSERT_TRUE(wait_until([&] { return page_saw("h"); }, 10s));
    // The engine hands the window one key at a time, each once the page is done with it, and
    // the window manager carries out the program's requests in order: once F11, which the page
    // leaves, has made the window full screen, a minimising asked for by Ctrl+H would have been
    // carried out too.
    session.x11.press("F11");
    ASSERT_TRUE(wait_until(full_screen, 10s));
    EXPECT_FALSE(session.x11.iconic(main)) << "Ctrl+H hid the program though the page took it";
    session.x11.press("F11");
    ASSERT_TRUE(wait_until([&] { return !full_screen(); }, 10s));
    session.x11.press("ctrl+m");
    EXPECT_TRUE(wait_until([&] { return page_saw("m"); }, 10s));
    EXPECT_TRUE(wait_until([&] { return session.x11.iconic(main); }, 10s))
        << "the page left Ctrl+M, and the menu did not act on it";
    session.x11.activate(main);
    ASSERT_TRUE(session.main_focused());
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_FALSE(page_saw("q"));
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

// The page of the kept-state runs: it reports its viewport's width in CSS pixels whenever it
// changes (it shrinks as the zoom grows) and every Ctrl key it is given, and keeps for itself
// those in `kept`.
std::string zoom_page(const std::string& kept) {
    return "<!doctype html><p>zoom</p><script>"
           "let last = -1;"
           "setInterval(() => {"
           "  if (innerWidth === last) return;"
           "  last = innerWidth;"
           "  fetch('/width?' + innerWidth);"
           "}, 20);"
           "addEventListener('keydown', (e) => {"
           "  if (!e.ctrlKey || e.key === 'Control' || e.key === 'Shift') return;"
           "  fetch('/key?' + encodeURIComponent(e.key));"
           "  if ('" +
           kept +
           "'.includes(e.key)) e.preventDefault();"
           "});</script>";
}

// One run of the program in `home`, against the zoom page.
struct KeptRun {
    WindowManager window_manager;
    LoopbackServer server;
    X11Display x11;
    std::unique_ptr<Program> program;

    KeptRun(const std::string& home, const std::string& kept_keys) {
        server.set_page(zoom_page(kept_keys));
        Program::Options options = hosted_at(server.url());
        options.home = home;
        program = std::make_unique<Program>(QUILLMARK_TEST, std::vector<std::string>{}, options);
    }
    std::optional<TopLevel> main() {
        for (const auto& window : x11.windows_of(program->pid())) {
            if (window.mapped && window.width != 360) return window;
        }
        return std::nullopt;
    }
    std::string last(const std::string& what) {
        std::string found;
        const std::string start = "GET /" + what + "?";
        for (const auto& head : server.request_heads()) {
            if (head.rfind(start, 0) == 0)
                found = head.substr(start.size(), head.find(' ', start.size()) - start.size());
        }
        return found;
    }
    bool page_saw(const std::string& key) {
        for (const auto& head : server.request_heads()) {
            if (head.rfind("GET /key?" + key + " ", 0) == 0) return true;
        }
        return false;
    }
    // The page reports the width its viewport has at `zoom` in a window `width` pixels wide.
    ::testing::AssertionResult zoomed(double zoom, int width, const std::string& after) {
        // The engine rounds the viewport's width either way.
        const long expected = std::lround(width / zoom);
        auto near = [&] {
            std::string seen = last("width");
            return !seen.empty() && std::labs(std::atol(seen.c_str()) - expected) <= 1;
        };
        if (wait_until(near, 10s)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << after << " the page's width is " << last("width") << ", not "
               << expected << " (" << zoom * 100 << " % of " << width << ")";
    }
};

// What the program keeps between runs of its main window: the zoom level that the zoom keys
// set (each reaching the page first, which may keep it), and the size, after a resize and after
// a maximise, which the next run restores before the window shows.
TEST(KeptBetweenRuns, TheZoomKeysLevelAndTheMainWindowsSizeAndMaximisedState) {
    TemporaryFolder home;
    {
        KeptRun run(home.path(), "");
        ASSERT_TRUE(
            wait_until([&] { return run.main() && run.x11.has_focus(run.main()->id); }, 20s));
        EXPECT_TRUE(has_main_window_size(*run.main()))
            << run.main()->width << " x " << run.main()->height;
        ASSERT_TRUE(run.zoomed(1.0, 1280, "the start"));
        // Ctrl+Plus as typed on a keyboard where plus is a shifted key, then without Shift, then
        // on the keypad; then Ctrl+Minus.
        struct Key {
            const char* keys;
            const char* page_key;
            double zoom;
        };
        for (const Key& key : {Key{"shift+ctrl+equal", "%2B", 1.1}, Key{"ctrl+equal", "%3D", 1.2},
                               Key{"ctrl+KP_Add", "%2B", 1.33}, Key{"ctrl+minus", "-", 1.2}}) {
            run.x11.press(key.keys);
            ASSERT_TRUE(run.zoomed(key.zoom, 1280, key.keys));
            EXPECT_TRUE(run.page_saw(key.page_key)) << key.keys;
        }
        unsigned long main = run.main()->id;
        run.x11.resize(main, 1100, 700);
        ASSERT_TRUE(wait_until(
            [&] { return mapped_window(run.x11, run.program->pid(), 1100, 700).has_value(); },
            10s));
        ASSERT_TRUE(run.zoomed(1.2, 1100, "the resize"));
        run.x11.press("ctrl+q");
        ASSERT_EQ(run.program->wait_exit(10s), 0);
        EXPECT_EQ(without_known_engine_lines(run.program->standard_error()), "");
    }
    {
        // The page keeps Ctrl+Minus: had the menu acted on it too, Ctrl+Plus would then give
        // 120 % again, not 133 %.
        KeptRun run(home.path(), "-");
        ASSERT_TRUE(
            wait_until([&] { return run.main() && run.x11.has_focus(run.main()->id); }, 20s));
        EXPECT_EQ(run.main()->width, 1100);
        EXPECT_EQ(run.main()->height, 700);
        ASSERT_TRUE(run.zoomed(1.2, 1100, "a restart"));
        run.x11.press("ctrl+minus");
        ASSERT_TRUE(wait_until([&] { return run.page_saw("-"); }, 10s));
        run.x11.press("shift+ctrl+equal");
        ASSERT_TRUE(run.zoomed(1.33, 1100, "Ctrl+Minus kept by the page, then Ctrl+Plus"));
        run.x11.press("ctrl+0");
        ASSERT_TRUE(run.zoomed(1.0, 1100, "Ctrl+0"));
        unsigned long main = run.main()->id;
        run.x11.set_maximized(main, true);
        ASSERT_TRUE(wait_until(
            [&] {
                return run.x11.has_state(main, "_NET_WM_STATE_MAXIMIZED_VERT") &&
                       run.main()->width > 1100;
            },
            10s));
        // The system ending the program keeps the state as well.
        ::kill(run.program->pid(), SIGTERM);
        ASSERT_EQ(run.program->wait_exit(10s), 0);
        EXPECT_EQ(without_known_engine_lines(run.program->standard_error()), "");
    }
    {
        KeptRun run(home.path(), "");
        ASSERT_TRUE(
            wait_until([&] { return run.main() && run.x11.has_focus(run.main()->id); }, 20s));
        unsigned long main = run.main()->id;
        EXPECT_TRUE(run.x11.has_state(main, "_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_TRUE(run.x11.has_state(main, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        int maximized_width = run.main()->width;
        ASSERT_TRUE(run.zoomed(1.0, maximized_width, "a restart at 100 %"));
        run.x11.set_maximized(main, false);
        EXPECT_TRUE(wait_until(
            [&] { return mapped_window(run.x11, run.program->pid(), 1100, 700).has_value(); }, 10s))
            << "restored from maximised to another size than the kept one";
        run.x11.request_close(main);
        ASSERT_EQ(run.program->wait_exit(10s), 0);
        EXPECT_EQ(without_known_engine_lines(run.program->standard_error()), "");
    }
}

// The display's keyboard with a second layout, made the active group; the first layout alone
// again afterwards, for the tests that follow.
class KeyboardLayouts {
  public:
    KeyboardLayouts(X11Display& x11, const std::string& layouts, int group) : m_x11(x11) {
        set(layouts);
        x11.lock_keyboard_group(group);
    }
    ~KeyboardLayouts() {
        m_x11.lock_keyboard_group(0);
        set("us");
    }

  private:
    static void set(const std::string& layouts) {
        Program setxkbmap("/usr/bin/setxkbmap", {"-layout", layouts});
        if (setxkbmap.wait_exit(10s) != 0)
            ADD_FAILURE() << "setxkbmap -layout " << layouts << ": " << setxkbmap.standard_error();
    }
    X11Display& m_x11;
};

struct LayoutCase {
    const char* layouts;
    // The Latin key pressed with Ctrl, and what it gives in the second layout.
    const char* key;
    const char* gives;
};

// GTK's accelerators act on the hardware key: with a Russian or Greek layout active, Ctrl and
// the key of Q still quit and the key of W still closes. Those keys are the application's before
// the page's there too, or a page could keep the user in on such a keyboard.
TEST(Shortcuts, QuitAndCloseAreTakenBeforeThePageWithANonLatinLayoutActive) {
    const LayoutCase cases[] = {{"us,ru", "q", "Cyrillic_shorti"},
                                {"us,gr", "q", "semicolon"},
                                {"us,ru", "w", "Cyrillic_tse"},
                                {"us,gr", "w", "Greek_finalsmallsigma"}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.layouts) + " ctrl+" + c.key);
        Session session(false,
                        "<!doctype html><p>keys</p><script>"
                        "addEventListener('keydown', (e) => {"
                        "  if (!e.ctrlKey || e.key === 'Control') return;"
                        "  fetch('/key?' + encodeURIComponent(e.key));"
                        "  e.preventDefault();"
                        "});</script>");
        ASSERT_TRUE(session.main_focused());
        KeyboardLayouts layouts(session.x11, c.layouts, 1);
        ASSERT_EQ(session.x11.key_in_active_group(c.key), c.gives);
        auto keys_the_page_saw = [&] {
            std::string keys;
            for (const auto& head : session.server.request_heads()) {
                if (head.rfind("GET /key?", 0) == 0) keys += head.substr(0, head.find('\r')) + "; ";
            }
            return keys;
        };
        session.x11.press(std::string("ctrl+") + c.key);
        EXPECT_EQ(session.program->wait_exit(10s), 0) << "the page kept the key";
        EXPECT_EQ(keys_the_page_saw(), "");
        EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
    }
}

// The About item, reached from the keyboard: F10 opens the menu bar's first submenu.
TEST(AboutDialog, ShowsTheApplicationOnTopOfTheMainWindowAndNeverKeepsTheProgramRunning) {
    Session session;
    ASSERT_TRUE(session.main_focused());
    unsigned long main = session.main()->id;
    auto open_about = [&] {
        session.x11.press("F10");
        // Down goes to the menu only once the menu has taken the keyboard, which it has by the
        // time its window is shown.
        ASSERT_TRUE(wait_until([&] { return session.x11.menu_shown(session.pid()); }, 10s))
            << "F10 opened no menu";
        session.x11.press("Down");
        session.x11.press("Return");
    };
    auto about = [&] {
        return titled(session.x11, session.pid(), "About " + std::string(product::kName));
    };
    open_about();
    ASSERT_TRUE(session.focused(about, "the About dialog"));
    unsigned long dialog = about()->id;
    EXPECT_EQ(session.x11.transient_for(dialog), main);
    session.x11.press("Escape");
    ASSERT_TRUE(wait_until([&] { return !about(); }, 10s)) << "Escape left the dialog open";
    ASSERT_TRUE(session.main_focused());
    open_about();
    ASSERT_TRUE(session.focused(about, "the About dialog, again"));
    EXPECT_EQ(about()->id, dialog) << "a second dialog was opened";
    // The dialog is no window of the program's: closing the main window ends it.
    session.x11.request_close(main);
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

// A second launch activates the running program and ends with 0: the main window comes back
// from minimised, and there is still one of it.
TEST(SecondLaunch, ActivatesTheRunningProgramAndExitsZero) {
    Session session;
    ASSERT_TRUE(session.main_focused());
    unsigned long main = session.main()->id;
    session.x11.press("ctrl+m");
    ASSERT_TRUE(wait_until([&] { return session.x11.iconic(main); }, 10s));
    // Launched from the desktop, as a person would launch it again.
    const std::string id = "quillmark-e2e-again_TIME3000";
    StartupMessages messages;
    Program::Options options = hosted_at(session.server.url());
    options.environment.emplace_back("DESKTOP_STARTUP_ID", id);
    Program second(QUILLMARK_TEST, {}, options);
    EXPECT_EQ(second.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(second.standard_error()), "");
    EXPECT_TRUE(wait_until(
        [&] {
            auto received = messages.received();
            return std::count(received.begin(), received.end(), "remove: ID=\"" + id + "\"") +
                       std::count(received.begin(), received.end(), "remove: ID=" + id) >
                   0;
        },
        10s))
        << "the second launch's busy cursor never ended";
    EXPECT_TRUE(wait_until([&] { return !session.x11.iconic(main); }, 10s));
    EXPECT_TRUE(session.main_focused());
    size_t mains = 0;
    for (const auto& window : session.x11.windows_of(session.pid()))
        mains += has_main_window_size(window);
    EXPECT_EQ(mains, 1u);
    EXPECT_TRUE(session.x11.windows_of(second.pid()).empty());
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(session.program->standard_error()), "");
}

// Before the reveal a second launch changes nothing: the main window stays hidden until its
// page has loaded.
TEST(SecondLaunch, BeforeTheRevealChangesNothing) {
    Session session(true);
    ASSERT_TRUE(session.splash_focused());
    Program second(QUILLMARK_TEST, {}, hosted_at(session.server.url()));
    EXPECT_EQ(second.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(second.standard_error()), "");
    // A quiet period, for want of a later event: while the page is held nothing else happens,
    // and a window shown by mistake would be mapped by the window manager in its own time.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(session.main());
    EXPECT_TRUE(session.splash());
    session.server.hold(false);
    ASSERT_TRUE(session.main_focused());
    EXPECT_FALSE(session.splash());
    session.x11.press("ctrl+q");
    EXPECT_EQ(session.program->wait_exit(10s), 0);
}

// Launched from the desktop, a second launch's busy cursor ends once it has activated the
// running program; the first launch's still ends with the reveal.
TEST(SecondLaunch, EndsItsOwnLaunchFeedbackAndLeavesTheFirstOneToTheReveal) {
    const std::string first_id = "quillmark-e2e-first_TIME1000";
    const std::string second_id = "quillmark-e2e-second_TIME2000";
    LoopbackServer server;
    server.hold(true);
    X11Display x11;
    StartupMessages messages;
    auto removed = [&](const std::string& id) {
        for (const auto& message : messages.received()) {
            if (message == "remove: ID=" + id || message == "remove: ID=\"" + id + "\"")
                return true;
        }
        return false;
    };
    auto launched_as = [&](const std::string& id) {
        Program::Options options = hosted_at(server.url());
        options.environment.emplace_back("DESKTOP_STARTUP_ID", id);
        return options;
    };
    Program first(QUILLMARK_TEST, {}, launched_as(first_id));
    ASSERT_TRUE(
        wait_until([&] { return mapped_window(x11, first.pid(), 360, 360).has_value(); }, 20s));
    Program second(QUILLMARK_TEST, {}, launched_as(second_id));
    EXPECT_EQ(second.wait_exit(10s), 0);
    auto all = [&] {
        std::string text;
        for (const auto& message : messages.received()) text += "\n  " + message;
        return text;
    };
    EXPECT_TRUE(wait_until([&] { return removed(second_id); }, 10s))
        << "the second launch's feedback never ended; messages:" << all();
    // A quiet period, for want of a later event: while the page is held, the first launch's
    // feedback has nothing after it that could show it was not ended.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(removed(first_id)) << "the first launch ended before the reveal";
    server.hold(false);
    ASSERT_TRUE(wait_until([&] { return mapped_main_window(x11, first.pid()).has_value(); }, 10s));
    EXPECT_TRUE(wait_until([&] { return removed(first_id); }, 10s))
        << "the first launch's feedback never ended; messages:" << all();
    x11.request_close(mapped_main_window(x11, first.pid())->id);
    EXPECT_EQ(first.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(first.standard_error()), "");
    EXPECT_EQ(without_known_engine_lines(second.standard_error()), "");
}

// A running program that does not answer on the session bus (stopped here, hung alike) cannot be
// activated: a second launch says so and fails within a few seconds, where it used to wait for
// the bus's own 25 s and then end as if it had succeeded. The running one carries on.
TEST(SecondLaunch, FailsWithItsReasonWhenTheRunningProgramDoesNotAnswer) {
    LoopbackServer server;
    X11Display x11;
    Program first(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(wait_until([&] { return mapped_main_window(x11, first.pid()).has_value(); }, 20s));
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    Program second(QUILLMARK_TEST, {}, hosted_at(server.url()));
    auto status = second.wait_exit(15s);
    ::kill(first.pid(), SIGCONT);
    ASSERT_TRUE(status) << "the second launch was still waiting";
    EXPECT_EQ(*status, 101);
    EXPECT_EQ(second.standard_output(), "");
    EXPECT_EQ(second.standard_error(),
              "error while running Quillmark desktop application: Quillmark is already running "
              "but did not answer on the session bus within 5 seconds\n");
    x11.request_close(mapped_main_window(x11, first.pid())->id);
    EXPECT_EQ(first.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(first.standard_error()), "");
}

// Logging out: the session manager asks the program, which never refuses, then ends the
// session, and the program ends with 0.
TEST(DesktopSession, TheEndOfTheSessionEndsTheProgramWithZero) {
    SessionManagerStandIn session_manager;
    LoopbackServer server;
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    ASSERT_TRUE(
        wait_until([&] { return mapped_main_window(x11, program.pid()).has_value(); }, 20s));
    auto registered = [&] {
        auto clients = session_manager.clients();
        return std::count(clients.begin(), clients.end(), product::kIdentifier);
    };
    ASSERT_TRUE(wait_until([&] { return registered() > 0; }, 10s))
        << "the program did not register with the session manager";
    EXPECT_EQ(registered(), 1);
    session_manager.end_session(std::string(product::kIdentifier));
    EXPECT_EQ(program.wait_exit(10s), 0);
    ASSERT_FALSE(session_manager.responses().empty());
    EXPECT_EQ(session_manager.responses()[0], "true");
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

}  // namespace
}  // namespace quillmark::testing
