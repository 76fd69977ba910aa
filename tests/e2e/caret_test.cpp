#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/temporary_folder.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// The caret of a text area in the shipped program rests, shown, once the user has paused for the
// desktop's cursor blink timeout, and blinks again on the next key, as in the desktop's own text
// fields. Read from the screen; the desktop's timeout is set to 1 s in the run's GTK settings.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// The text and its caret, in the text's colour (the engine's default caret), are the page's
// only dark pixels.
int dark_pixels(const WindowImage& image) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            unsigned long pixel = image.at(x, y);
            int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            if (r < 90 && g < 90 && b < 90) ++count;
        }
    }
    return count;
}

TEST(Caret, RestsShownAfterAPauseAndBlinksAgainOnAKey) {
    WindowManager window_manager;
    LoopbackServer server;
    server.set_page(
        "<!doctype html><body style='margin: 0; background: white'>"
        "<textarea autofocus style='position: absolute; left: 20px; top: 20px; width: 600px; "
        "height: 80px; border: 0; outline: 0; padding: 0; resize: none; background: white; "
        "color: black; font: 48px monospace'></textarea>");
    TemporaryFolder home;
    home.write(".config/gtk-3.0/settings.ini", "[Settings]\ngtk-cursor-blink-timeout = 1\n");
    Program::Options options = hosted_at(server.url());
    options.home = home.path().string();
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, options);
    auto main = [&] { return mapped_main_window(x11, program.pid()); };
    ASSERT_TRUE(wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s))
        << "the main window was not shown with the focus";
    const unsigned long window = main()->id;
    // The window's first frame can still be black: the page is on screen once it is white.
    ASSERT_TRUE(wait_until(
        [&] {
            WindowImage image = x11.capture(window);
            return dark_pixels(image) < image.width * image.height / 100;
        },
        10s))
        << "the page was not drawn";

    // Blinking: two counts of dark pixels seen in turn once the key's glyph is on the screen, the
    // text's alone and with the caret. Resting: the larger, the caret shown, on every look for
    // longer than three of the engine's half blinks (600 ms each by default).
    int with_caret = 0;
    auto types_and_blinks = [&](const char* key) {
        // A glyph is some 290 pixels, the caret 56.
        int before = dark_pixels(x11.capture(window));
        x11.press(key);
        if (!wait_until([&] { return dark_pixels(x11.capture(window)) > before + 150; }, 3s))
            return false;
        int least = INT_MAX;
        with_caret = 0;
        wait_until(
            [&] {
                int dark = dark_pixels(x11.capture(window));
                least = std::min(least, dark);
                with_caret = std::max(with_caret, dark);
                return with_caret > least;
            },
            3s);
        return with_caret > least;
    };
    int last = 0;
    auto rests_shown = [&] {
        auto since = std::chrono::steady_clock::now();
        return wait_until(
            [&] {
                last = dark_pixels(x11.capture(window));
                if (last != with_caret) since = std::chrono::steady_clock::now();
                return std::chrono::steady_clock::now() - since > 2500ms;
            },
            12s);
    };
    // Several rounds, since the caret is stopped at whatever point of its blink the pause ends.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(types_and_blinks("a")) << "round " << round << ": no blinking after a key";
        EXPECT_TRUE(rests_shown())
            << "round " << round << ": the caret did not rest shown: " << last << " dark pixels, "
            << with_caret << " with the caret";
    }
    x11.press("ctrl+q");
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

}  // namespace
}  // namespace quillmark::testing
