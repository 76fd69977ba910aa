
#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

#include "app/reveal.hpp"
#include "product/product.hpp"
#include "shell/rendering/rendering.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/window_manager.hpp"

namespace quillmark::testing {
namespace {

// Reads the property from the window on the display server, so it shows what was really set there
// and not what GTK was asked for. A window that is not realised, or has no such property, gives
// false.
bool has_wm_state(GtkWindow* window, const char* state) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window) return false;
    GdkAtom type;
    gint format, length;
    guchar* data = nullptr;
    if (!gdk_property_get(gdk_window, gdk_atom_intern_static_string("_NET_WM_STATE"), GDK_NONE, 0,
                          64, FALSE, &type, &format, &length, &data)) {
        return false;
    }
    bool found = false;
    auto* atoms = reinterpret_cast<GdkAtom*>(data);
    // GDK gives the length in bytes and the data as pointer-sized `GdkAtom` values: with 8-byte
    // atoms, a length of 16 means two entries.
    for (gint i = 0; i < length / static_cast<gint>(sizeof(GdkAtom)); ++i) {
        if (atoms[i] == gdk_atom_intern(state, FALSE)) found = true;
    }
    // The property data is a copy that belongs to the caller.
    g_free(data);
    return found;
}

// The window's WM_CLASS: its instance name and class, joined by a space.
std::string wm_class(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkAtom type;
    gint format, length;
    guchar* data = nullptr;
    if (!gdk_window || !gdk_property_get(gdk_window, gdk_atom_intern_static_string("WM_CLASS"),
                                         GDK_NONE, 0, 256, FALSE, &type, &format, &length, &data))
        return "";
    // The property holds two strings, each ended by a null byte. The last null is dropped and the
    // one between them becomes a space, so `a\0b\0` comes out as `a b`.
    std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    g_free(data);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Compares the position with the middle of the whole primary monitor. On a monitor 1920 wide
// starting at 0, a window 360 wide belongs at x = 780. The tolerance of 1 covers the halving of an
// odd difference.
void expect_centred(GtkWindow* window, int width, int height) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    int x, y;
    gtk_window_get_position(window, &x, &y);
    EXPECT_NEAR(x, area.x + (area.width - width) / 2, 1);
    EXPECT_NEAR(y, area.y + (area.height - height) / 2, 1);
}

// The shipped window list, with the main window pointed at a loopback page.
TEST(WindowSetUp, CreatesTheShippedWindowsInOrderWithTheirProperties) {
    LoopbackServer server;
    server.hold(true);  // the main page keeps loading while the test looks
    config::Context context = app::compiled_context(server.url());
    std::vector<std::string> labels_at_setup;
    int setups = 0;
    int main_height = 0;
    EngineRig rig(std::move(context));
    rig.setup([&](shell::App& app) -> std::optional<std::string> {
        ++setups;
        labels_at_setup = app.handle().window_labels();
        auto main = app.handle().get_window("main");
        EXPECT_TRUE(webkit_web_view_is_loading(web_view_of(*main)));
        EXPECT_EQ(std::string(webkit_web_view_get_uri(web_view_of(*main))), server.url());
        return std::nullopt;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto page_is = [&](int width, int height) {
        GtkWidget* view = GTK_WIDGET(web_view_of(*app.get_window("main")));
        return gtk_widget_get_mapped(view) && gtk_widget_get_allocated_width(view) == width &&
               gtk_widget_get_allocated_height(view) == height;
    };
    rig.wait_for(
           [&] {
               return is_visible(app, "splashscreen") &&
                      gtk_widget_get_mapped(
                          GTK_WIDGET(gtk_window_of(*app.get_window("splashscreen"))));
           },
           "the splash window to map")
        .then([&] {
            GtkWindow* splash = gtk_window_of(*app.get_window("splashscreen"));
            int width, height;
            gtk_window_get_size(splash, &width, &height);
            EXPECT_EQ(width, 360);
            EXPECT_EQ(height, 360);
            EXPECT_FALSE(gtk_window_get_decorated(splash));
            EXPECT_FALSE(gtk_window_get_resizable(splash));
            EXPECT_TRUE(has_wm_state(splash, "_NET_WM_STATE_ABOVE"));
            EXPECT_EQ(std::string(gtk_window_get_title(splash)), product::kName);
            const std::string id(product::kIdentifier);
            EXPECT_EQ(wm_class(splash), id + " " + id);
            EXPECT_EQ(
                std::string(webkit_web_view_get_uri(web_view_of(*app.get_window("splashscreen")))),
                "quillmark://localhost/splash.html");
            expect_centred(splash, 360, 360);
            // The machines the tests run on have no GPU: both views paint without the engine's
            // compositing, which would run on Mesa's software renderer.
            for (const char* label : {"splashscreen", "main"}) {
                WebKitSettings* settings =
                    webkit_web_view_get_settings(web_view_of(*app.get_window(label)));
                auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
                if (shell::hardware_rendering_here()) {
                    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << label;
                } else {
                    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << label;
                }
            }

            GtkWindow* main = gtk_window_of(*app.get_window("main"));
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));
            EXPECT_TRUE(gtk_window_get_decorated(main));
            EXPECT_TRUE(gtk_window_get_resizable(main));
            EXPECT_FALSE(has_wm_state(main, "_NET_WM_STATE_ABOVE"));
            // The page has the definition's size, with the menu bar on top of it.
            gtk_window_get_default_size(main, &width, &height);
            EXPECT_EQ(width, 1280);
            EXPECT_GT(height, 832);
            EXPECT_LT(height, 832 + 48);
            main_height = height;
            app.get_window("main")->show();
        })
        .wait_for([&] { return page_is(1280, 832); }, "the main window's page at 1280 x 832")
        .then([&] {
            GtkWindow* main = gtk_window_of(*app.get_window("main"));
            expect_centred(main, 1280, main_height);
            EXPECT_EQ(app.get_window("main")->info()->inner_height, 832);
            // Smaller than the minimum: the page stops at 960 x 600.
            gtk_window_resize(main, 500, 400);
        })
        .wait_for([&] { return page_is(960, 600); },
                  "the main window's page to stop at its minimum size");
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(labels_at_setup, (std::vector<std::string>{"main", "splashscreen"}));
}

TEST(WindowSetUp, ClosingTheFirstWindowKeepsTheApplicationClosingTheLastEndsIt) {
    EngineRig rig({window("splashscreen", kSplashPage), window("main", kSplashPage, false)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::vector<shell::RunEvent::Kind> run_events;
    bool main_closed = false;
    rig.wait_for([&] { return app.get_window("splashscreen").has_value(); }, "the splash window")
        .then([&] {
            ASSERT_TRUE(app.get_window("splashscreen")->request_close());
            // Queued, not carried out inside the call, even on the UI thread.
            EXPECT_TRUE(app.get_window("splashscreen"));
        })
        .wait_for([&] { return !app.get_window("splashscreen"); }, "the splash window to close")
        // Only the hidden main window is left, and it keeps the application alive.
        .pause(300ms)
        .then([&] {
            ASSERT_TRUE(app.get_window("main"));
            main_closed = true;
            app.get_window("main")->request_close();
        });
    EXPECT_EQ(rig.run_steps(EngineRig::AfterTheSteps::EndAlone), 0);
    EXPECT_TRUE(main_closed);
    EXPECT_TRUE(app.window_labels().empty());
}

TEST(WindowSetUp, TheCloseButtonTakesTheSamePath) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when([&] { return is_visible(app, "main"); },
         [&] {
             GdkEvent* event = gdk_event_new(GDK_DELETE);
             GtkWidget* window = GTK_WIDGET(app.get_window("main")->native_window());
             event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
             gtk_main_do_event(event);
             gdk_event_free(event);
         },
         app);
    EXPECT_EQ(rig.run(), 0);
}

TEST(WindowSetUp, AnExitRequestCanBePreventedByTheRunEventCallback) {
    int requests = 0;
    EngineRig rig({window("main", kSplashPage)});
    rig.on_run_event([&](const shell::AppHandle& app, shell::RunEvent& event) {
        if (event.kind != shell::RunEvent::Kind::ExitRequested) return;
        ++requests;
        event.prevent_exit();
        after(100ms, [app] { app.exit(7); });
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when([&] { return app.get_window("main").has_value(); },
         [&] { app.get_window("main")->request_close(); }, app);
    EXPECT_EQ(rig.run(), 7);
    EXPECT_EQ(requests, 1);
}

TEST(WindowMessages, FromAnotherThreadArriveInOrder) {
    EngineRig rig({window("splashscreen", kSplashPage), window("main", kSplashPage, false)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::vector<std::string> seen;
    std::thread sender;
    when([&] { return app.get_window("main").has_value(); },
         [&] {
             sender = std::thread([app, &seen] {
                 auto main = app.get_window("main");
                 auto splash = app.get_window("splashscreen");
                 app.post([&seen, app] {
                     seen.push_back(std::string("before: main ") +
                                    (is_visible(app, "main") ? "shown" : "hidden"));
                 });
                 main->show();
                 app.post([&seen, app] {
                     seen.push_back(std::string("after show: main ") +
                                    (is_visible(app, "main") ? "shown" : "hidden"));
                 });
                 splash->request_close();
                 app.post([&seen, app] {
                     seen.push_back(std::string("after close: splash ") +
                                    (app.get_window("splashscreen") ? "open" : "gone"));
                 });
                 for (int i = 0; i < 200; ++i)
                     app.post([&seen, i] { seen.push_back(std::to_string(i)); });
                 app.post([app] { app.exit(0); });
             });
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    sender.join();
    ASSERT_EQ(seen.size(), 203u);
    EXPECT_EQ(seen[0], "before: main hidden");
    EXPECT_EQ(seen[1], "after show: main shown");
    EXPECT_EQ(seen[2], "after close: splash gone");
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[3 + i], std::to_string(i));
}

TEST(WindowMessages, SetFocusDoesNothingForAHiddenWindowAndMessagesToADestroyedOneAreHarmless) {
    EngineRig rig({window("splashscreen", kSplashPage), window("main", kSplashPage, false)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when([&] { return app.get_window("main").has_value(); },
         [&] {
             auto main = app.get_window("main");
             EXPECT_TRUE(main->set_focus());
             EXPECT_FALSE(is_visible(app, "main"));
             auto splash = app.get_window("splashscreen");
             splash->request_close();
             after(200ms, [app, splash] {
                 // A handle to a destroyed window still answers, and does nothing.
                 EXPECT_TRUE(splash->show());
                 EXPECT_TRUE(splash->set_focus());
                 EXPECT_TRUE(splash->request_close());
                 EXPECT_EQ(splash->native_window(), nullptr);
                 after(100ms, [app] { app.exit(0); });
             });
         },
         app);
    EXPECT_EQ(rig.run(), 0);
}

TEST(WindowMessages, FailOnceTheEventLoopIsGone) {
    std::optional<shell::Window> main;
    std::optional<shell::AppHandle> handle;
    {
        EngineRig rig({window("main", kSplashPage)});
        ASSERT_TRUE(rig.build());
        handle = rig.app();
        when([&] { return handle->get_window("main").has_value(); },
             [&] {
                 main = handle->get_window("main");
                 handle->exit(0);
             },
             *handle);
        EXPECT_EQ(rig.run(), 0);
    }
    ASSERT_TRUE(main);
    std::thread([&] {
        EXPECT_FALSE(main->request_close());
        EXPECT_FALSE(main->show());
        EXPECT_FALSE(main->set_focus());
        EXPECT_FALSE(handle->get_window("main"));
    }).join();
}

// One faulty window list, together with the error the process is expected to end with.
struct BadDefinitions {
    const char* name;
    std::vector<config::WindowDefinition> windows;
    // Goes into a regular expression, so characters with a special meaning there must be escaped,
    // as the full stop at the end of the label message is.
    const char* report;
};

// GoogleTest calls this to describe a parameter, which gives the case's name instead of a dump of
// its bytes.
void PrintTo(const BadDefinitions& definitions, std::ostream* out) {
    *out << definitions.name;
}

class WindowSetUpFailure : public ::testing::TestWithParam<BadDefinitions> {};

// The definitions are checked before any window exists, so no web process is there to speak
// on the child's standard error after the report.
TEST_P(WindowSetUpFailure, EndsTheProcessWithItsReportAndNeverRunsTheSetUpHook) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto windows = GetParam().windows;
    EXPECT_EXIT(
        {
            EngineRig rig(windows);
            rig.setup([](shell::App&) -> std::optional<std::string> {
                std::fputs("set-up hook ran\n", stderr);
                return std::nullopt;
            });
            if (rig.build()) rig.run(10s);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        std::string("^Failed to setup app: ") + GetParam().report + "\n$");
}

// Takes the definition by value, changes the copy and returns it, so it can be wrapped around a
// `window(...)` call inside a list.
config::WindowDefinition with_parent(config::WindowDefinition def, std::string parent) {
    def.parent = std::move(parent);
    return def;
}

// In the last case the first window is valid and the second names a parent that does not exist, so
// the failure comes from the parent lookup. The names become part of the test names, which
// GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BadDefinitions, WindowSetUpFailure,
    ::testing::Values(
        BadDefinitions{
            "BadLabel",
            {window("main window", kSplashPage)},
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`\\."},
        BadDefinitions{"DuplicateLabel",
                       {window("main", kSplashPage), window("main", kSplashPage)},
                       "a window with label `main` already exists"},
        BadDefinitions{
            "MissingParent",
            {window("child", kSplashPage), with_parent(window("main", kSplashPage), "nowhere")},
            "window not found"}),
    [](const auto& test) { return std::string(test.param.name); });

// The toolkit's launch callback is guarded against exceptions; a set-up hook that throws must
// still end the process with its report, not leave it running behind the guard. The child has no
// window: a web process it started would outlive it on the same standard error, and whatever
// that process says there would be read as part of the report.
TEST(SetUpHook, ThatThrowsEndsTheProcessWithItsReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EngineRig rig(std::vector<config::WindowDefinition>{});
            rig.setup([](shell::App&) -> std::optional<std::string> {
                throw std::runtime_error("the hook threw");
            });
            if (rig.build()) rig.run(10s);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "^Failed to setup app: the hook threw\n$");
}

TEST(WindowSetUp, AChildWindowIsTransientForItsParent) {
    EngineRig rig({window("main", kSplashPage), with_parent(window("child", kSplashPage), "main")});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when([&] { return app.get_window("child").has_value(); },
         [&] {
             EXPECT_EQ(gtk_window_get_transient_for(gtk_window_of(*app.get_window("child"))),
                       gtk_window_of(*app.get_window("main")));
             app.exit(0);
         },
         app);
    EXPECT_EQ(rig.run(), 0);
}

TEST(WindowSetUp, TheBackgroundColourColoursTheWindowAsWellAsTheWebView) {
    config::WindowDefinition def = window("main", kSplashPage);
    def.background_color = config::Color{10, 20, 30, 255};
    EngineRig rig({def});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::string window_colour, web_view_colour;
    when([&] { return is_visible(app, "main"); },
         [&] {
             GtkStyleContext* style =
                 gtk_widget_get_style_context(GTK_WIDGET(gtk_window_of(*app.get_window("main"))));
             GdkRGBA* colour = nullptr;
             gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color",
                                   &colour, nullptr);
             char* text = gdk_rgba_to_string(colour);
             window_colour = text;
             g_free(text);
             gdk_rgba_free(colour);
             GdkRGBA web;
             webkit_web_view_get_background_color(web_view_of(*app.get_window("main")), &web);
             text = gdk_rgba_to_string(&web);
             web_view_colour = text;
             g_free(text);
             app.exit(0);
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(window_colour, "rgb(10,20,30)");
    EXPECT_EQ(web_view_colour, "rgb(10,20,30)");
}

// Under a real window manager, which frames the main window: what is centred is the window as
// the user sees it, frame and all.
TEST(WindowSetUp, CentresTheFramedWindowsUnderAWindowManager) {
    config::Context context = app::compiled_context("https://quillmark.app/");
    for (auto& def : context.config.app.windows) {
        def.url = config::parse_page_address(kSplashPage);
        def.visible = true;
    }
    EngineRig rig(std::move(context));
    ASSERT_TRUE(rig.build());
    WindowManager window_manager(toolkit_sees_window_manager);
    shell::AppHandle app = rig.app();
    auto frame_of = [&](const char* label) {
        GdkRectangle frame{};
        if (auto window = app.get_window(label)) {
            GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(*window)));
            if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*window))))
                gdk_window_get_frame_extents(gdk_window, &frame);
        }
        return frame;
    };
    std::map<std::string, GdkRectangle> frames;
    when(
        [&] {
            // The main window has its title bar once the manager has framed it.
            return frame_of("splashscreen").width == 360 && frame_of("main").height > 832;
        },
        [&] {
            // Where the frames settle after any move the manager makes.
            after(500ms, [&] {
                for (const char* label : {"splashscreen", "main"}) frames[label] = frame_of(label);
                app.exit(0);
            });
        },
        app, 10s, "the window manager to frame the windows");
    EXPECT_EQ(rig.run(), 0);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    for (const auto& [label, frame] : frames) {
        EXPECT_NEAR(frame.x, area.x + (area.width - frame.width) / 2, 1) << label;
        EXPECT_NEAR(frame.y, area.y + (area.height - frame.height) / 2, 1) << label;
    }
    EXPECT_EQ(frames.size(), 2u);
}

}  // namespace
}  // namespace quillmark::testing
