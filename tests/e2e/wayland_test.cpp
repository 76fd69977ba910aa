// The program under a Wayland compositor, as a Wayland client of its own (not through
// XWayland): weston on its headless backend, looked at through its screenshots.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "product/product.hpp"
#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/temporary_folder.hpp"
#include "support/wayland_compositor.hpp"
#include "support/x11_windows.hpp"

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr Rgb kPageColour{0x0A, 0xC8, 0x1E};
// The menu bar takes the top of the main window's content, a line of text high.
constexpr int kMenuBarAtMost = 48;

std::string page() {
    // Held after its first part, which already paints: the load is not finished until release.
    return "<!doctype html><title>hosted</title><style>html,body{margin:0;height:100%;"
           "background:rgb(10,200,30)}</style><!--" +
           std::string(8192, '.') + "-->";
}

bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The program as a client of the compositor alone, its main window on the loopback page.
Program::Options as_wayland_client(const WaylandCompositor& compositor,
                                   const LoopbackServer& server) {
    Program::Options options = hosted_at(server.url());
    options.with_display = false;
    // The compositor's socket by its name in the runtime folder, as a desktop session gives it:
    // where the engine's sandbox finds it for the content processes.
    std::filesystem::path socket = compositor.socket();
    options.environment.emplace_back("XDG_RUNTIME_DIR", socket.parent_path().string());
    options.environment.emplace_back("WAYLAND_DISPLAY", socket.filename().string());
    options.environment.emplace_back("GDK_BACKEND", "wayland");
    return options;
}

TEST(Wayland, ShowsTheSplashThenTheMainWindowAndEndsCleanly) {
    WaylandCompositor compositor(1920, 1080);
    LoopbackServer server;
    server.set_page(page());
    server.hold(true);
    Program::Options options = as_wayland_client(compositor, server);
    // The headless compositor has no seat: a known critical in every content process.
    options.fatal_criticals = false;
    Program program(QUILLMARK_TEST, {}, options);
    auto drawn = [](Rgb pixel) { return !(pixel == WaylandCompositor::background); };
    auto hosted = [](Rgb pixel) { return pixel == kPageColour; };

    // The splash window alone: 360 x 360, borderless.
    Screenshot shot;
    Box splash;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = compositor.screenshot();
            splash = bounding_box(shot, drawn);
            return splash.width == 360 && splash.height == 360;
        },
        20s))
        << "no splash window; drawn " << splash.width << "x" << splash.height;
    ASSERT_TRUE(wait_until([&] { return server.requests() > 0; }, 20s));
    // A quiet period, for want of a later event: while the page is held, the program has
    // nothing left to do that could show that it did not reveal the main window.
    std::this_thread::sleep_for(300ms);
    shot = compositor.screenshot();
    EXPECT_EQ(bounding_box(shot, hosted).width, 0) << "revealed before the page loaded";

    // Then the main window alone, the hosted page 1280 x 832 below the application's menu bar.
    server.hold(false);
    Box main;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = compositor.screenshot();
            main = bounding_box(shot, hosted);
            return main.width == 1280 && main.height == 832;
        },
        10s))
        << "no main window with its page at 1280 x 832; hosted page " << main.width << "x"
        << main.height;
    // Nothing is drawn beyond the main window's frame and shadow: the splash window is gone.
    Box frame{main.x - 64, main.y - 96, main.width + 128, main.height + 160};
    EXPECT_TRUE(wait_until(
        [&] { return inside(bounding_box(compositor.screenshot(), drawn), frame); }, 10s))
        << "the splash window stayed";

    // The compositor knows the windows by the application's identifier, as it knows the
    // desktop entry: the right icon and name in its task switcher.
    EXPECT_NE(compositor.log().find("set_app_id(\"" + std::string(product::kIdentifier) + "\")"),
              std::string::npos);

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(program.standard_output(), "");
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

// With a seat, the user closes the main window by its close button, and the program ends with
// its last window. Weston here draws into a window on the tests' X display, for the pointer.
TEST(Wayland, EndsWithStatusZeroWhenTheUserClosesItsLastWindow) {
    WaylandCompositor compositor(1920, 1080, WaylandCompositor::Backend::nested_in_x11);
    LoopbackServer server;
    server.set_page(page());
    Program program(QUILLMARK_TEST, {}, as_wayland_client(compositor, server));
    auto hosted = [](Rgb pixel) { return pixel == kPageColour; };
    Box main;
    ASSERT_TRUE(wait_until(
        [&] {
            main = bounding_box(compositor.screenshot(), hosted);
            return main.width == 1280;
        },
        20s))
        << "no main window";
    ASSERT_FALSE(program.wait_exit(300ms)) << "ended on its own";
    // The close button sits at the right end of the title bar, the window's top, above the
    // menu bar over the page: found going up from the page to the dark surroundings.
    Screenshot shot = compositor.screenshot();
    int x = main.x + main.width - 20;
    int top = main.y - 1;
    // A column clear of the close button's glyph.
    int clear = main.x + main.width - 60;
    auto light = [](Rgb pixel) { return std::max({pixel.red, pixel.green, pixel.blue}) >= 0x80; };
    while (top > 0 && light(shot.at(clear, top - 1))) --top;
    ASSERT_GT(main.y - top, kMenuBarAtMost / 2) << "no title bar and menu bar above the page";
    compositor.click(x, top + 18);
    auto status = program.wait_exit(10s);
    ASSERT_TRUE(status) << "still running after its last window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

// The caret of a text area rests, shown, after the desktop's pause, and blinks again on the next
// key, under Wayland as under X11. The desktop's pause comes from its settings (GSettings here,
// in a key file of the test's home), as a GNOME session gives it; keys are typed into the nested
// compositor's window, which hands them to the focused main window.
TEST(Wayland, TheCaretRestsShownAfterAPauseAndBlinksAgainOnAKey) {
    WaylandCompositor compositor(1920, 1080, WaylandCompositor::Backend::nested_in_x11);
    LoopbackServer server;
    server.set_page(
        "<!doctype html><style>html,body{margin:0;height:100%;background:rgb(10,200,30)}</style>"
        "<textarea autofocus style='position: absolute; left: 20px; top: 20px; width: 600px; "
        "height: 80px; border: 0; outline: 0; padding: 0; resize: none; background: white; "
        "color: black; font: 48px monospace'></textarea>");
    TemporaryFolder home;
    home.write(".config/glib-2.0/settings/keyfile",
               "[org/gnome/desktop/interface]\ncursor-blink-timeout=1\n");
    home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-cursor-blink-timeout = 1\n");
    Program::Options options = as_wayland_client(compositor, server);
    options.home = home.path().string();
    options.environment.emplace_back("GSETTINGS_BACKEND", "keyfile");
    Program program(QUILLMARK_TEST, {}, options);
    auto hosted = [](Rgb pixel) { return pixel == kPageColour; };
    Box page;
    ASSERT_TRUE(wait_until(
        [&] {
            page = bounding_box(compositor.screenshot(), hosted);
            return page.width == 1280 && page.height == 832;
        },
        20s))
        << "no main window";
    // The text and its caret are the page's only dark pixels.
    auto dark_pixels = [&] {
        Screenshot shot = compositor.screenshot();
        int count = 0;
        for (int y = page.y; y < page.y + page.height; ++y) {
            for (int x = page.x; x < page.x + page.width; ++x) {
                Rgb pixel = shot.at(x, y);
                if (pixel.red < 90 && pixel.green < 90 && pixel.blue < 90) ++count;
            }
        }
        return count;
    };
    X11Display x11;
    int with_caret = 0, last = 0;
    // A glyph is some 290 pixels, the caret 56; the caret blinks for 600 ms, shown and hidden.
    for (int round = 0; round < 2; ++round) {
        int before = dark_pixels();
        x11.press("a");
        ASSERT_TRUE(wait_until([&] { return dark_pixels() > before + 150; }, 5s))
            << "round " << round << ": the key's glyph never came";
        int least = INT_MAX;
        with_caret = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                int dark = dark_pixels();
                least = std::min(least, dark);
                with_caret = std::max(with_caret, dark);
                return with_caret > least;
            },
            3s))
            << "round " << round << ": no blinking after a key";
        auto since = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_until(
            [&] {
                last = dark_pixels();
                if (last != with_caret) since = std::chrono::steady_clock::now();
                return std::chrono::steady_clock::now() - since > 2500ms;
            },
            12s))
            << "round " << round << ": the caret did not rest shown: " << last << " dark pixels, "
            << with_caret << " with the caret";
    }
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

}  // namespace
}  // namespace quillmark::testing
