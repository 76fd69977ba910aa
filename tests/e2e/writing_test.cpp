#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>

#include "support/known_engine_lines.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/window_manager.hpp"
#include "support/x11_windows.hpp"

// Writing in the shipped program as a person does: a misspelled word typed on the keyboard is
// underlined on screen, and a right click on a link opens the context menu. (The menu's items
// are read from its widgets in the engine tests: the test session runs without an accessibility
// bus.)
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

template <typename Match>
Box bounding_box(const WindowImage& image, Match match) {
    Box box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!match(image.at(x, y))) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// The engine's mark of a misspelled word: strongly red, on a page that has no red of its own.
bool red(unsigned long pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r > 150 && g < 110 && b < 110;
}

// Black text, the only dark pixels of the page.
bool text(unsigned long pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r < 90 && g < 90 && b < 90;
}

TEST(Writing, AMisspelledWordIsUnderlinedAndALinkHasAContextMenu) {
    WindowManager window_manager;
    LoopbackServer server;
    server.set_page(
        "<!doctype html><body style='margin: 0; background: white'>"
        "<textarea id=words autofocus style='position: absolute; left: 20px; top: 20px; "
        "width: 600px; height: 60px; border: 0; outline: 0; padding: 0; resize: none; "
        "background: white; color: black; font: 32px monospace'></textarea>"
        "<a href='https://example.com/' style='position: absolute; left: 0; right: 0; "
        "top: 200px; bottom: 0; color: white'>link</a>");
    X11Display x11;
    Program program(QUILLMARK_TEST, {}, hosted_at(server.url()));
    auto main = [&] { return mapped_main_window(x11, program.pid()); };
    ASSERT_TRUE(wait_until([&] { return main() && x11.has_focus(main()->id); }, 20s))
        << "the main window was not shown with the focus";
    // The window's first frames can hold what the display had there before the page was
    // drawn; the page is on screen once the window is nearly all white.
    ASSERT_TRUE(wait_until(
        [&] {
            WindowImage image = x11.capture(main()->id);
            int white = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    white += (image.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
            return white > image.width * image.height * 9 / 10;
        },
        10s))
        << "the page was not drawn";
    // Nothing red before a word is typed.
    ASSERT_TRUE(bounding_box(x11.capture(main()->id), red).empty());
    for (const char* key : {"w", "r", "o", "e", "t", "space"}) x11.press(key);
    Box mark, words;
    bool underlined = wait_until(
        [&] {
            WindowImage image = x11.capture(main()->id);
            mark = bounding_box(image, red);
            words = bounding_box(image, text);
            return !mark.empty() && !words.empty();
        },
        10s);
    ASSERT_TRUE(underlined) << "no mark under the typed word";
    // Under the word: below its top, within its width.
    EXPECT_GT(mark.top, words.top);
    EXPECT_GE(mark.left, words.left - 2);
    EXPECT_LE(mark.right, words.right + 2);
    EXPECT_LT(mark.bottom - words.bottom, 12);

    TopLevel window = *main();
    x11.click(window.x + window.width / 2, window.y + window.height - 100, 3);
    EXPECT_TRUE(wait_until([&] { return x11.menu_shown(program.pid()); }, 10s))
        << "no menu after a right click on the link";
    x11.press("Escape");
    EXPECT_TRUE(wait_until([&] { return !x11.menu_shown(program.pid()); }, 10s));
    x11.press("ctrl+q");
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(without_known_engine_lines(program.standard_error()), "");
}

}  // namespace
}  // namespace quillmark::testing
