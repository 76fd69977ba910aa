#include "app/reveal.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "app/run.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/window_manager.hpp"

namespace quillmark::testing {
namespace {

using Kind = shell::PageLoadEvent::Kind;

// The two flags are read as soon as the program's handler has returned, so they tell what it did
// at once from what it left for a later turn of the loop.
struct SeenEvent {
    std::string label;
    Kind kind;
    bool main_visible_after;
    bool splash_open_after;
};

// The program's hook, with a record of what every event left behind.
struct RecordingHook {
    // Kept in order of delivery; tests search it for the first finished load of the main page.
    std::vector<SeenEvent> events;

    // The returned callback holds `this`, so the recorder must outlive the application. The tests
    // declare it before `built`, which makes it the later of the two to be destroyed. The
    // program's handler has to run before the push, or the flags would show the state before the
    // event.
    shell::PageLoadHook hook() {
        return [this](shell::WebView& web_view, const shell::PageLoadEvent& event) {
            app::on_page_load(web_view, event);
            shell::AppHandle app = web_view.app_handle();
            events.push_back({web_view.label(), event.kind, is_visible(app, "main"),
                              app.get_window("splashscreen").has_value()});
        };
    }

    // Label and kind must both match, so a finished splash page does not count towards the main
    // window's loads.
    int count(const std::string& label, Kind kind) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(),
                          [&](const SeenEvent& e) { return e.label == label && e.kind == kind; }));
    }
};

TEST(Reveal, AFinishedLoadOfTheMainPageShowsMainAtOnceAndClosesTheSplashLater) {
    LoopbackServer server;
    RecordingHook recorder;
    EngineRig rig({window("splashscreen", kSplashPage), window("main", server.url(), false)});
    rig.on_page_load(recorder.hook());
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    rig.wait_for(
           [&] {
               return recorder.count("main", Kind::Finished) == 1 &&
                      !app.get_window("splashscreen");
           },
           "the reveal", 20s)
        .then([&] { EXPECT_TRUE(is_visible(app, "main")); })
        // The focus comes from the display server, a round trip after the reveal.
        .wait_for(
            [&] {
                return app.get_window("main") &&
                       gtk_window_has_toplevel_focus(gtk_window_of(*app.get_window("main")));
            },
            "the main window to take the focus", 5s);
    EXPECT_EQ(rig.run_steps(), 0);
    auto finished = std::find_if(
        recorder.events.begin(), recorder.events.end(),
        [](const SeenEvent& e) { return e.label == "main" && e.kind == Kind::Finished; });
    ASSERT_NE(finished, recorder.events.end());
    EXPECT_TRUE(finished->main_visible_after);
    EXPECT_TRUE(finished->splash_open_after)
        << "the splash window must close on a later turn of the loop";
}

TEST(Reveal, EveryLaterFinishedLoadShowsMainAgain) {
    LoopbackServer server;
    RecordingHook recorder;
    EngineRig rig({window("splashscreen", kSplashPage), window("main", server.url(), false)});
    rig.on_page_load(recorder.hook());
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    rig.wait_for(
           [&] {
               return recorder.count("main", Kind::Finished) == 1 &&
                      !app.get_window("splashscreen");
           },
           "the reveal")
        .then([&] {
            gtk_widget_hide(GTK_WIDGET(gtk_window_of(*app.get_window("main"))));
            webkit_web_view_load_uri(web_view_of(*app.get_window("main")),
                                     server.url("/other").c_str());
        })
        .wait_for([&] { return recorder.count("main", Kind::Finished) == 2; }, "the second load")
        .then([&] { EXPECT_TRUE(is_visible(app, "main")); });
    EXPECT_EQ(rig.run_steps(), 0);
}

TEST(Reveal, StartedEventsAndSplashEventsNeverReveal) {
    LoopbackServer server;
    server.hold(true);
    RecordingHook recorder;
    EngineRig rig({window("splashscreen", kSplashPage), window("main", server.url(), false)});
    rig.on_page_load(recorder.hook());
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    rig.wait_for(
           [&] {
               return recorder.count("splashscreen", Kind::Finished) >= 1 &&
                      recorder.count("main", Kind::Started) >= 1;
           },
           "the splash page's load and the main page's start")
        .pause(200ms)
        .then([&] {
            EXPECT_FALSE(is_visible(app, "main"));
            EXPECT_TRUE(app.get_window("splashscreen"));
            EXPECT_EQ(recorder.count("main", Kind::Finished), 0);
            server.hold(false);
        })
        .wait_for([&] { return recorder.count("main", Kind::Finished) == 1; },
                  "the main page's load");
    EXPECT_EQ(rig.run_steps(), 0);
    for (const auto& event : recorder.events) {
        if (event.label == "main" && event.kind == Kind::Finished) break;
        EXPECT_FALSE(event.main_visible_after) << event.label;
        EXPECT_TRUE(event.splash_open_after) << event.label;
    }
}

TEST(Reveal, TheFallbackRevealsAPageThatNeverFinishes) {
    LoopbackServer server;
    server.hold(true);
    RecordingHook recorder;
    auto started = std::chrono::steady_clock::now();
    EngineRig rig({window("splashscreen", kSplashPage), window("main", server.url(), false)});
    rig.on_page_load(recorder.hook()).setup([](shell::App& app) -> std::optional<std::string> {
        std::thread(app::fallback_reveal, app.handle(), 400ms).detach();
        return std::nullopt;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    rig.wait_for([&] { return is_visible(app, "main") && !app.get_window("splashscreen"); },
                 "the fallback reveal")
        .then([&] {
            EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
            EXPECT_EQ(recorder.count("main", Kind::Finished), 0);
            server.hold(false);
        });
    EXPECT_EQ(rig.run_steps(), 0);
}

// A port on which nothing listens, found by binding one and letting it go.
int closed_port() {
    // The zeroed address leaves the port at 0, which asks the system to pick a free one.
    // `getsockname` then writes the chosen port back into the same structure.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before it is printed
    // into an address.
    return ntohs(address.sin_port);
}

// A load that fails is never the page's load: the main window waits for the fallback, whether
// the engine refuses the address itself (a port it never connects to) or the system refuses
// the connection.
TEST(Reveal, AFailedLoadOfTheMainPageWaitsForTheFallback) {
    const std::vector<std::string> addresses{
        "http://127.0.0.1:1/", "http://127.0.0.1:" + std::to_string(closed_port()) + "/"};
    for (const std::string& address : addresses) {
        RecordingHook recorder;
        auto started = std::chrono::steady_clock::now();
        EngineRig rig({window("splashscreen", kSplashPage), window("main", address, false)});
        rig.on_page_load(recorder.hook()).setup([](shell::App& app) -> std::optional<std::string> {
            std::thread(app::fallback_reveal, app.handle(), 2s).detach();
            return std::nullopt;
        });
        ASSERT_TRUE(rig.build());
        shell::AppHandle app = rig.app();
        rig.wait_for([&] { return is_visible(app, "main"); }, "the fallback reveal", 20s).then([&] {
            EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << address;
        });
        EXPECT_EQ(rig.run_steps(), 0);
        EXPECT_EQ(recorder.count("main", Kind::Finished), 0) << address;
    }
}

TEST(Reveal, AfterTheUserClosedTheSplashItOnlyShowsMain) {
    LoopbackServer server;
    server.hold(true);
    EngineRig rig({window("splashscreen", kSplashPage), window("main", server.url(), false)});
    rig.on_page_load(app::on_page_load);
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    rig.wait_for([&] { return app.get_window("splashscreen").has_value(); }, "the splash window")
        .then([&] { app.get_window("splashscreen")->request_close(); })
        .wait_for([&] { return !app.get_window("splashscreen"); }, "the splash window to close")
        .then([&] {
            // No window is visible, yet the hidden main window keeps the application alive.
            EXPECT_FALSE(is_visible(app, "main"));
            server.hold(false);
        })
        .wait_for([&] { return is_visible(app, "main"); }, "the main window shown");
    EXPECT_EQ(rig.run_steps(), 0);
}

TEST(Reveal, RevealMainFromAnyThreadIsHarmlessWhenRepeated) {
    EngineRig rig({window("splashscreen", kSplashPage), window("main", kSplashPage, false)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::thread revealer;
    rig.wait_for([&] { return app.get_window("main").has_value(); }, "the main window")
        .then([&] {
            revealer = std::thread([app] {
                app::reveal_main(app);
                app::reveal_main(app);
            });
            app::reveal_main(app);
        })
        .wait_for([&] { return is_visible(app, "main") && !app.get_window("splashscreen"); },
                  "the reveal")
        .then([&] {
            app::reveal_main(app);
            EXPECT_EQ(app.window_labels(), std::vector<std::string>{"main"});
        });
    EXPECT_EQ(rig.run_steps(), 0);
    revealer.join();
}

// Under a real window manager: a reveal shows and focuses the main window, but one the user
// has minimised stays minimised.
TEST(Reveal, LeavesAMinimisedMainWindowMinimised) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    WindowManager window_manager(toolkit_sees_window_manager);
    shell::AppHandle app = rig.app();
    auto main_window = [&] { return gtk_window_of(*app.get_window("main")); };
    auto minimized = [&] {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(main_window()));
        return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
    };
    bool still_minimized = false;
    rig.wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(main_window())); },
                 "the main window to be mapped")
        .then([&] { gtk_window_iconify(main_window()); })
        .wait_for(minimized, "the window manager to minimise the window")
        .then([&] { app::reveal_main(app); })
        // Restoring would take the window manager a round trip; give it several.
        .pause(700ms)
        .then([&] { still_minimized = minimized(); });
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_TRUE(still_minimized);
}

}  // namespace
}  // namespace quillmark::testing
