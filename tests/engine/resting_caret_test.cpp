#include <dlfcn.h>
#include <gtk/gtk.h>

#include <atomic>

#include "support/engine.hpp"
#include "support/window_manager.hpp"

// The caret is stopped through the desktop's blink time, after the program has looked at the
// web view's drawing; these tests count those looks. The program has the view draw into a
// picture of its own with gtk_widget_draw, which this test binary defines over GTK's: it counts
// each call and hands it on. It never reads the screen from the X server: XGetImage is counted
// the same way. (Xlib's header is left out: its macros, None among them, clash with names of
// ours.)
namespace {
std::atomic<int> g_view_reads{0};
std::atomic<int> g_screen_reads{0};
}  // namespace

extern "C" void gtk_widget_draw(GtkWidget* widget, cairo_t* cr) {
    using Real = void (*)(GtkWidget*, cairo_t*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gtk_widget_draw"));
    ++g_view_reads;
    real(widget, cr);
}

struct _XDisplay;
struct _XImage;

extern "C" _XImage* XGetImage(_XDisplay* display, unsigned long drawable, int x, int y,
                              unsigned width, unsigned height, unsigned long plane_mask,
                              int format) {
    using Real =
        _XImage* (*)(_XDisplay*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XGetImage"));
    ++g_screen_reads;
    return real(display, drawable, x, y, width, height, plane_mask, format);
}

namespace quillmark::testing {
namespace {

int blink_time() {
    int milliseconds = 0;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-time", &milliseconds, nullptr);
    return milliseconds;
}

struct Case {
    const char* name;
    const char* page;
    bool stopped;
    int least_reads;
    int most_reads;
    bool rest = true;  // the backend's switch
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RestingCaret : public ::testing::TestWithParam<Case> {};

// With the desktop's pause at 2 s and its blink at 1.2 s, the program starts looking 1 s into
// the pause, and gives up on a view that has not changed over four readings, 650 ms apart, at
// about 3 s; it would look again 2 s later. 4.5 s after the window took the focus, a blinking
// caret has been stopped, and a view without one has been read four times at most. A caret
// that cannot be seen is held 1 s into the pause without a look at its drawing, and asked about
// again every second: when a script moves the focus to one in sight at 1.5 s, the blink is given
// back at 2 s and looked for (the new caret was shown held, so it stays so: four readings).
// A caret that blinks is looked at no more than once every 50 ms from 1 s on, so by 4.5 s it has
// been read 70 times at the very most (and a dozen or so as a rule).
TEST_P(RestingCaret, LooksOnlyWhereACaretCanBlinkAndStopsItShown) {
    const Case& c = GetParam();
    EngineRig rig({window("main", std::string("data:text/html,<!doctype html>") + c.page)},
                  {.rest_caret = c.rest});
    ASSERT_TRUE(rig.build());
    WindowManager window_manager(toolkit_sees_window_manager);
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-timeout", 2, "gtk-cursor-blink-time",
                 1200, nullptr);
    shell::AppHandle app = rig.app();
    auto main = [&] { return gtk_window_of(*app.get_window("main")); };
    g_view_reads = 0;
    g_screen_reads = 0;
    when([&] { return gtk_window_is_active(main()); },
         [&] {
             after(4500ms, [&] {
                 EXPECT_EQ(blink_time() == G_MAXINT, c.stopped) << "blink time " << blink_time();
                 EXPECT_GE(g_view_reads, c.least_reads);
                 EXPECT_LE(g_view_reads, c.most_reads);
                 EXPECT_EQ(g_screen_reads, 0);
                 app.exit(0);
             });
         },
         app, 10s, "the main window to take the focus");
    EXPECT_EQ(rig.run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RestingCaret,
    ::testing::Values(Case{"NothingEditable", "<p>Only text here.", false, 0, 0},
                      Case{"AFocusedTextArea",
                           "<textarea autofocus style='font: 32px monospace'></textarea>"
                           "<script>document.querySelector('textarea').focus()</script>",
                           true, 1, 70},
                      Case{"AFocusedTextAreaWhoseCaretCannotBeSeen",
                           "<textarea autofocus style='caret-color: transparent'></textarea>"
                           "<script>document.querySelector('textarea').focus()</script>",
                           true, 0, 0},
                      Case{"AnEditorDrawingItsOwnCursor",
                           "<div contenteditable style='caret-color: rgba(0,0,0,0)'><p>text</p>"
                           "</div><script>document.querySelector('div').focus()</script>",
                           true, 0, 0},
                      Case{"AFocusMovedToACaretInSight",
                           "<textarea id=a style='caret-color: transparent'></textarea>"
                           "<textarea id=b style='font: 32px monospace'></textarea><script>"
                           "a.focus(); setTimeout(() => b.focus(), 1500)</script>",
                           false, 1, 4},
                      Case{"AFocusedTextAreaWithTheRestSwitchedOff",
                           "<textarea autofocus style='font: 32px monospace'></textarea>"
                           "<script>document.querySelector('textarea').focus()</script>",
                           false, 0, 0, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quillmark::testing
