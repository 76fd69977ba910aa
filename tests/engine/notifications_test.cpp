#include <gtk/gtk.h>

#include <algorithm>
#include <mutex>

#include "base/log.hpp"
#include "support/debug_lines.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/notification_server.hpp"
#include "support/page_probe.hpp"
#include "support/window_manager.hpp"

// The hosted application's notifications reach the desktop's notification server under the
// application's name; a click on one brings the main window forward and reaches the page.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kHostedPage =
    "<!doctype html><title>hosted</title><script>"
    "window.clicks = [];"
    "window.show = (title, tag) => {"
    "  const n = new Notification(title, {body: 'Looks good to me', tag});"
    "  n.onclick = () => clicks.push(title);"
    "  window.last = n; };"
    "</script>";

// A window that keeps its storage: the engine denies notifications outright to a page of an
// ephemeral context, as browsers do in a private window.
config::WindowDefinition kept_window(std::string label, std::string url) {
    config::WindowDefinition def = window(std::move(label), std::move(url));
    def.incognito = false;
    return def;
}

// Evaluates `script` in the main window's page, then runs `then` with its result.
void in_main(shell::AppHandle app, const std::string& script,
             std::function<void(std::string)> then) {
    evaluate(web_view_of(*app.get_window("main")), script, std::move(then));
}

TEST(Notifications, TheApplicationsReachTheDesktopAndAClickBringsItsWindowForward) {
    NotificationServer desktop;
    LoopbackServer hosted;
    hosted.set_page(kHostedPage);
    EngineRig rig({kept_window("splashscreen", "splash.html"), kept_window("main", hosted.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    WindowManager window_manager(toolkit_sees_window_manager);
    std::string permissions, splash_permission, clicks;
    std::vector<NotificationServer::Notification> first;
    bool minimised_before = false, restored = false;
    auto loaded = [&](const char* label) {
        auto window = app.get_window(label);
        return window && !webkit_web_view_is_loading(web_view_of(*window));
    };
    auto main_view = [&] { return web_view_of(*app.get_window("main")); };
    rig.wait_for([&] { return loaded("main") && loaded("splashscreen"); }, "both pages loaded");
    // The application's page has the permission without asking; any other page that asks is
    // denied.
    evaluate_step(
        rig, [&] { return web_view_of(*app.get_window("splashscreen")); },
        "return Notification.permission + ' ' + await Notification.requestPermission();",
        [&](std::string text) { splash_permission = std::move(text); },
        "the splash page's permission");
    evaluate_step(
        rig, main_view,
        "const before = Notification.permission;"
        "return before + ' ' + await Notification.requestPermission();",
        [&](std::string text) { permissions = std::move(text); }, "the main page's permission");
    rig.then([&] { in_main(app, "show('Comment from Ada', ''); return 1;", [&](std::string) {}); })
        .wait_for([&] { return desktop.shown().size() == 1; }, "the notification on the desktop")
        .then([&] {
            first = desktop.shown();
            gtk_window_iconify(gtk_window_of(*app.get_window("main")));
        })
        .wait_for([&] { return app.get_window("main")->info()->minimized; },
                  "the main window minimised")
        .then([&] {
            minimised_before = true;
            desktop.click(first[0].id);
        })
        .wait_for(
            [&] {
                return !app.get_window("main")->info()->minimized &&
                       gtk_window_is_active(gtk_window_of(*app.get_window("main")));
            },
            "the main window brought forward")
        .then([&] { restored = true; });
    wait_for_page(
        rig, main_view, "return JSON.stringify(clicks);",
        [](const std::string& t) { return t != "[]"; },
        [&](std::string seen) { clicks = std::move(seen); }, "the page's onclick");
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_EQ(permissions, "granted granted");
    EXPECT_EQ(splash_permission, "default denied");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].application, "Quillmark");
    EXPECT_EQ(first[0].desktop_entry, "app.quillmark.desktop");
    EXPECT_EQ(first[0].summary, "Comment from Ada");
    EXPECT_EQ(first[0].body, "Looks good to me");
    EXPECT_TRUE(minimised_before);
    EXPECT_TRUE(restored);
    EXPECT_EQ(clicks, "[\"Comment from Ada\"]");
}

// A notification with the tag of one on the desktop takes its place there; the page's close()
// withdraws one.
TEST(Notifications, OneWithTheSameTagReplacesTheLast) {
    NotificationServer desktop;
    LoopbackServer hosted;
    hosted.set_page(kHostedPage);
    EngineRig rig({kept_window("main", hosted.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::vector<NotificationServer::Notification> shown;
    std::vector<uint32_t> closed;
    auto main_view = [&] { return web_view_of(*app.get_window("main")); };
    rig.wait_for([&] { return !webkit_web_view_is_loading(main_view()); }, "the page loaded");
    evaluate_step(
        rig, main_view, "show('first', 'thread'); return 1;", [](std::string) {},
        "the first notification sent");
    rig.wait_for([&] { return desktop.shown().size() == 1; }, "the first notification")
        .then([&] {
            in_main(app, "show('second', 'thread'); show('third', 'other'); return 1;",
                    [&](std::string) {});
        })
        .wait_for([&] { return desktop.shown().size() == 3; }, "the later notifications")
        .then([&] {
            shown = desktop.shown();
            in_main(app, "last.close(); return 1;", [&](std::string) {});
        })
        .wait_for([&] { return !desktop.closed().empty(); }, "the withdrawal")
        .then([&] { closed = desktop.closed(); });
    EXPECT_EQ(rig.run_steps(), 0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].summary, "second");
    EXPECT_EQ(shown[1].replaces, shown[0].id);
    EXPECT_EQ(shown[2].summary, "third");
    EXPECT_EQ(shown[2].replaces, 0u);
    EXPECT_EQ(closed, std::vector<uint32_t>{shown[2].id});
}

// A page that floods the desktop with notifications of a megabyte each has a few shown, cut to
// the desktop's sizes, and the rest closed at once, which the page hears; it may show more a
// second later.
TEST(Notifications, AFloodOfLargeOnesIsCutAndDroppedAndThePageHearsOfIt) {
    NotificationServer desktop;
    LoopbackServer hosted;
    hosted.set_page(
        "<!doctype html><title>hosted</title><script>"
        // Two bytes a character in UTF-8: a cut must fall between them.
        "const big = '\u00e9'.repeat(1 << 19);"
        "window.heard = 0;"
        "window.flood = (count) => { for (let i = 0; i < count; ++i) {"
        "  const n = new Notification(i + big, {body: i + big});"
        "  n.onclose = () => ++heard; } };"
        "</script>");
    DebugLines debug;
    EngineRig rig({kept_window("main", hosted.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::vector<NotificationServer::Notification> burst, later;
    std::string closed_by_then;
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    when([&] { return !webkit_web_view_is_loading(view()); },
         [&] {
             in_main(app, "flood(200); return 1;", [&](std::string) {});
             // Every one the shell dropped, it closed: the page hears of each.
             when_page(
                 view, "return String(heard);", [](const std::string& t) { return t == "197"; },
                 [&](std::string) {
                     // All 200 have been judged: none comes to the desktop after these.
                     when([&] { return desktop.shown().size() >= 3; },
                          [&] {
                              burst = desktop.shown();
                              after(1100ms, [&] {
                                  in_main(app, "flood(1); return 1;", [&](std::string) {});
                                  when([&] { return desktop.shown().size() > burst.size(); },
                                       [&] {
                                           // Past the rest of a second, no more than those.
                                           after(500ms, [&] {
                                               later = desktop.shown();
                                               evaluate(view(), "return String(heard);",
                                                        [&](std::string text) {
                                                            closed_by_then = std::move(text);
                                                            app.exit(0);
                                                        });
                                           });
                                       },
                                       app, 10s, "a notification a second later");
                              });
                          },
                          app, 10s, "the first ones on the desktop");
                 },
                 app, 30s, "the dropped ones closed");
         },
         app);
    EXPECT_EQ(rig.run(90s), 0);
    ASSERT_EQ(burst.size(), 3u);
    std::string e_acute = "\xC3\xA9";
    for (size_t i = 0; i < burst.size(); ++i) {
        SCOPED_TRACE(i);
        std::string start = std::to_string(i);
        // The number, then as many whole characters as the limits leave room for.
        std::string title = start, body = start;
        while (title.size() + e_acute.size() <= 256) title += e_acute;
        while (body.size() + e_acute.size() <= 4096) body += e_acute;
        EXPECT_EQ(burst[i].summary, title);
        EXPECT_EQ(burst[i].body, body);
    }
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(later[3].summary.substr(0, 1), "0");
    EXPECT_EQ(closed_by_then, "197");
    EXPECT_EQ(debug.count("a page's notifications are dropped"), 1u);
}

}  // namespace
}  // namespace quillmark::testing
