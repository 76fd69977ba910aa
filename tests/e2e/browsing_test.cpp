#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// The main window as a browser window, as a person meets it: the built program under a real
// window manager (openbox), with keys and clicks through XTest. F5 reloads, Ctrl+F finds a word,
// and a link to another site comes back with Alt+Left and with "Back to Quillmark".
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

struct Browsing {
    WindowManager window_manager;
    LoopbackServer application;
    X11Display x11;
    std::unique_ptr<Program> program;

    explicit Browsing(const std::string& page) {
        application.set_page(page);
        program = std::make_unique<Program>(QUILLMARK_TEST, std::vector<std::string>{},
                                            hosted_at(application.url()));
    }

    std::optional<TopLevel> main() { return mapped_main_window(x11, program->pid()); }
    ::testing::AssertionResult main_focused() {
        if (wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the main window was not shown with the focus";
    }
    // Requests to `server` whose request line starts with `start`.
    static int requests(const LoopbackServer& server, const std::string& start) {
        int count = 0;
        for (const auto& head : server.request_heads()) count += head.rfind(start, 0) == 0;
        return count;
    }
    ::testing::AssertionResult requested(const LoopbackServer& server, const std::string& start,
                                         int more_than) {
        if (wait_until([&] { return requests(server, start) > more_than; }, 10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no further request for " << start;
    }
    void click_page() {
        auto window = main();
        ASSERT_TRUE(window);
        x11.click(window->x + window->width / 2, window->y + window->height / 2, 1);
    }
    void quit() {
        x11.press("ctrl+q");
        EXPECT_EQ(program->wait_exit(10s), 0);
        EXPECT_EQ(without_known_engine_lines(program->standard_error()), "");
    }
};

// F5 and Ctrl+R load the page again; Ctrl+F and a typed word select its match in the page,
// which reports what it has selected.
TEST(Browsing, F5ReloadsAndCtrlFFindsAWord) {
    Browsing session(
        "<!doctype html><p>one two needle three</p><script>"
        "let last = '';"
        "setInterval(() => {"
        "  const now = getSelection().toString();"
        "  if (now !== last) { last = now; fetch('/selected?' + encodeURIComponent(now)); }"
        "}, 20);</script>");
    ASSERT_TRUE(session.main_focused());
    ASSERT_TRUE(session.requested(session.application, "GET / ", 0));
    for (const char* keys : {"F5", "ctrl+r"}) {
        int loads = Browsing::requests(session.application, "GET / ");
        session.x11.press(keys);
        EXPECT_TRUE(session.requested(session.application, "GET / ", loads)) << keys;
    }
    session.x11.press("ctrl+f");
    for (const char* key : {"n", "e", "e", "d", "l", "e"}) session.x11.press(key);
    EXPECT_TRUE(session.requested(session.application, "GET /selected?needle ", 0))
        << "the word was not found";
    session.quit();
}

// A person's click on a plain link to another site takes the window there; Alt+Left brings the
// application back, and so does the bar's "Back to Quillmark", reached from the page with the
// keyboard (Shift+Tab past the bar's "Open in Browser") and pressed. The application's page
// reports each time it is shown, from the cache of pages gone back from too.
TEST(Browsing, ALinkToAnotherSiteComesBackWithAltLeftAndWithBackToQuillmark) {
    LoopbackServer other;
    other.set_page("<!doctype html><p>another site</p><script>fetch('/arrived');</script>");
    Browsing session(
        "<!doctype html><style>a { position: fixed; inset: 0; }</style>"
        "<a href='" +
        other.url("/away") +
        "'>elsewhere</a><script>"
        "addEventListener('pageshow', () => fetch('/shown?' + Date.now()));</script>");
    ASSERT_TRUE(session.main_focused());
    ASSERT_TRUE(session.requested(session.application, "GET /shown?", 0));
    for (const char* way : {"alt+Left", "Back to Quillmark"}) {
        SCOPED_TRACE(way);
        int shown = Browsing::requests(session.application, "GET /shown?");
        int arrived = Browsing::requests(other, "GET /arrived");
        session.click_page();
        ASSERT_TRUE(session.requested(other, "GET /arrived", arrived));
        if (std::string(way) == "alt+Left") {
            session.x11.press("alt+Left");
        } else {
            session.x11.press("shift+Tab");
            session.x11.press("shift+Tab");
            session.x11.press("Return");
        }
        EXPECT_TRUE(session.requested(session.application, "GET /shown?", shown))
            << "the application's page was not shown again";
    }
    session.quit();
}

}  // namespace
}  // namespace quillmark::testing
