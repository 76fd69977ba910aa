/*
 * Loads the program's pages in a real engine and checks what the local scheme serves, by drawn
 * pixels, computed styles, and the status and headers of fetched answers. Each test builds an
 * EngineRig, sets up its waits with `when`, and calls run(); the checks then happen in callbacks
 * while the loop turns, and the last callback ends it with app.exit(0). What the callbacks leave
 * in captured locals is compared after run() returns, so a callback that did not fire shows up as
 * a missing value.
 */
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"

namespace quillmark::testing {
namespace {

// Judges each channel on its own: with the default tolerance a field of 0 passes up to 6 and one
// of 255 down to 249, but one channel outside its range fails the pixel.
bool near(Pixel p, int r, int g, int b, int tolerance = 6) {
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance &&
           std::abs(p.blue - b) <= tolerance;
}

// A range instead of one colour, so that red blended a little by scaling still counts. Neither
// page background passes: white fails on green and blue, black on red.
bool reddish(Pixel p) {
    return p.red > 150 && p.green < 90 && p.blue < 110;
}

// One row of the test: `dark` goes into the toolkit's setting, and the other values are what the
// page must then show.
struct Appearance {
    const char* name;
    bool dark;
    int field;                  // the page's background, every component
    const char* light_display;  // computed display of the two images (flex items, so "block")
    const char* dark_display;
};

class SplashPage : public ::testing::TestWithParam<Appearance> {};

// The splash window as shipped, in the light and in the dark appearance: the right animation on
// the right background, and nothing of the other.
TEST_P(SplashPage, ShowsTheAnimationOfTheAppearance) {
    const Appearance& appearance = GetParam();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));  // the settings exist once the toolkit does
    // Set before the rig builds the window, so that the page loads under the chosen appearance.
    // The default settings object is shared by the whole process, so the light row writes false
    // explicitly.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", appearance.dark,
                 nullptr);
    config::Context context = app::compiled_context("https://quillmark.app/");
    // Relies on the splash window being first in the list: it is looked up as `splashscreen`
    // further down and dereferenced without a test.
    context.config.app.windows.resize(1);  // the splash window alone
    context.config.app.windows[0].incognito = true;
    bool loaded = false;
    EngineRig rig(std::move(context));
    // The handler need not ask which view reported, because one window is left.
    rig.on_page_load([&](shell::WebView&, const shell::PageLoadEvent& event) {
        if (event.kind == shell::PageLoadEvent::Kind::Finished) loaded = true;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::string displays;
    bool checked = false;
    when([&] { return loaded; },
         [&] {
             WebKitWebView* view = web_view_of(*app.get_window("splashscreen"));
             // decode() resolves once an image is ready to be painted, so the widths and the later
             // snapshot are not read too early. The light row must return "block none 864 864":
             // the two displays, then the natural widths, the hidden image's included.
             evaluate(
                 view,
                 "await Promise.all([...document.images].map(i => i.decode()));"
                 "const shown = c => getComputedStyle(document.querySelector(c)).display;"
                 "return shown('.gif-light') + ' ' + shown('.gif-dark') + ' ' +"
                 "  [...document.images].map(i => i.naturalWidth).join(' ');",
                 [&, view](std::string text) {
                     displays = text;
                     // A decoded image is not yet a painted one; the pause lets the engine draw
                     // before the pixels are read.
                     after(300ms, [&, view] {
                         snapshot(view, [&](auto pixel, int width, int height) {
                             // A failed ASSERT leaves just this lambda: app.exit(0) is then not
                             // reached and `checked` stays false.
                             ASSERT_EQ(width, 360);
                             ASSERT_EQ(height, 360);
                             EXPECT_TRUE(near(pixel(4, 4), appearance.field, appearance.field,
                                              appearance.field));
                             EXPECT_TRUE(near(pixel(355, 355), appearance.field, appearance.field,
                                              appearance.field));
                             // Outside the centred 200 x 200 box there is only the page's
                             // background.
                             EXPECT_TRUE(near(pixel(60, 180), appearance.field, appearance.field,
                                              appearance.field));
                             // The centred box starts at (360 - 200) / 2 = 80 and ends before 280.
                             // Every fourth pixel both ways makes 50 x 50 = 2500 samples, of which
                             // more than 400, or 16 %, must be red.
                             int red = 0;
                             for (int y = 80; y < 280; y += 4)
                                 for (int x = 80; x < 280; x += 4) red += reddish(pixel(x, y));
                             EXPECT_GT(red, 400) << "the chevron is missing";
                             Pixel inside = pixel(
                                 100, 100);  // the animation's own field, near the box's corner
                             // In the dark, 15 to 27 leaves out the page's own 0, so bare
                             // background cannot pass for the animation. In the light both are
                             // near white, and the red count above has to prove the drawing.
                             if (appearance.dark) {
                                 EXPECT_TRUE(inside.red >= 15 && inside.red <= 27) << inside.red;
                             } else {
                                 EXPECT_GE(inside.red, 240);
                             }
                             checked = true;
                             app.exit(0);
                         });
                     });
                 });
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(displays,
              std::string(appearance.light_display) + " " + appearance.dark_display + " 864 864");
}

// The row's name ends the test's name, which googletest wants unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Appearances, SplashPage,
                         ::testing::Values(Appearance{"Light", false, 255, "block", "none"},
                                           Appearance{"Dark", true, 0, "none", "block"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LocalScheme, TheRootShowsTheRedDefaultPage) {
    EngineRig rig({window("main", "index.html")});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    bool loaded = false, checked = false;
    when(
        [&] {
            // The window is looked up first, because the condition may be asked before it exists
            // and the second half dereferences it.
            return app.get_window("main") &&
                   !webkit_web_view_is_loading(web_view_of(*app.get_window("main")));
        },
        [&] {
            WebKitWebView* view = web_view_of(*app.get_window("main"));
            EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "quillmark://localhost");
            evaluate(view,
                     "return document.querySelector('.msg').innerText.replace(/\\s+/g, ' ').trim()",
                     [&, view](std::string text) {
                         EXPECT_EQ(text, "Quillmark Connecting\xE2\x80\xA6");
                         loaded = true;
                         snapshot(view, [&](auto pixel, int, int) {
                             // Tighter than the default tolerance: red may be 238 to 242, green at
                             // most 3, blue 16 to 20.
                             EXPECT_TRUE(near(pixel(5, 5), 0xf0, 0x01, 0x12, 2));
                             checked = true;
                             app.exit(0);
                         });
                     });
        },
        app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(loaded && checked);
}

// A page's request to the local scheme carries its own web view's origin back, whatever page
// it is on, and any method gets the same answer. The main window's page is on another origin, so
// its script may not read the header, but the engine lets the response through only when the
// header names the page's origin: once the web view has moved to another origin, the fetch fails.
TEST(LocalScheme, AnswersWithTheOriginOfTheRequestingWebView) {
    LoopbackServer server;
    EngineRig rig({window("splashscreen", "splash.html"), window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // The fetches are awaited one by one, so the answers keep the list's order. A header that the
    // script may not see reads as null and becomes 'unreadable'. The loose == lets the length
    // header, a text, equal the body's byte count, a number.
    const std::string probe =
        "const answers = [];"
        "for (const [method, path] of [['GET', '/index.html'], ['POST', '/splash.html'], "
        "['OPTIONS', '/splash'],"
        "                              ['GET', '/white.gif/']]) {"
        "  const r = await fetch('quillmark://localhost' + path, {method, headers: {Range: "
        "'bytes=0-1'}});"
        "  const body = await r.arrayBuffer();"
        "  answers.push([r.status, r.headers.get('access-control-allow-origin') ?? 'unreadable', "
        "r.headers.get('content-type'),"
        "                r.headers.get('content-length') == body.byteLength].join(' '));"
        "}"
        "return answers.join(' | ');";
    std::map<std::string, std::string> seen;
    // Runs after either window's answer and goes on once both are in, whichever came first. Moving
    // the main window sooner could cut off its own probe.
    auto done = [&] {
        if (seen.size() != 2) return;
        WebKitWebView* main = web_view_of(*app.get_window("main"));
        // The host is part of an origin, so the same server and port under another host name count
        // as another origin.
        webkit_web_view_load_uri(
            main, ("http://localhost:" + std::to_string(server.port()) + "/").c_str());
        when([main] { return !webkit_web_view_is_loading(main); },
             [&, main] {
                 // A response withheld by the engine rejects the fetch, so the catch branch is the
                 // expected one.
                 evaluate(main,
                          "try { await fetch('quillmark://localhost/index.html'); return 'read'; }"
                          "catch (e) { return 'refused'; }",
                          [&](std::string text) {
                              seen["main after moving"] = text;
                              app.exit(0);
                          });
             },
             app);
    };
    auto loaded = [&](const char* label) {
        auto window = app.get_window(label);
        return window && !webkit_web_view_is_loading(web_view_of(*window));
    };
    when([&] { return loaded("splashscreen") && loaded("main"); },
         [&] {
             for (const char* label : {"splashscreen", "main"}) {
                 // `label` is captured by value, since the loop has moved on before the answer
                 // arrives.
                 evaluate(web_view_of(*app.get_window(label)), probe, [&, label](std::string text) {
                     seen[label] = text;
                     done();
                 });
             }
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    // One entry for each fetch of the probe, in its order. The status is 200 in spite of the Range
    // header, '/splash' gives HTML without its extension, and '/white.gif/' gives the image in
    // spite of the trailing slash.
    auto expected = [](const std::string& origin) {
        return "200 " + origin + " text/html true | 200 " + origin + " text/html true | 200 " +
               origin + " text/html true | 200 " + origin + " image/gif true";
    };
    EXPECT_EQ(seen["splashscreen"], expected("quillmark://localhost"));
    EXPECT_EQ(seen["main"], expected("unreadable"));
    EXPECT_EQ(seen["main after moving"], "refused");
}

}  // namespace
}  // namespace quillmark::testing
