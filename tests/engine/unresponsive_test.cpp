/*
 * Runs pages from loopback servers in a real engine and checks what the window shows and which
 * processes live on. Each test counts finished page loads through a hook set before the rig is
 * built, then chains steps that wait for a condition, act on the window or the server, and record
 * what they saw in locals. Most expectations on those locals come after run_steps has returned.
 * The notice is found by walking the window's widgets, and process ids noted during the steps are
 * looked up again at the end.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.hpp"
#include "shell/unresponsive/stuck_page.hpp"
#include "support/content_processes.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"

// A page stuck in its script is named in a notice above it, whose Reload brings it back and
// whose Wait leaves it be; whatever ends a page's content process, the page comes back; and no
// content process outlives the application, the stuck one included.
namespace quillmark::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Stuck for good, soon after it has loaded.
constexpr const char* kStuckPage =
    "<!doctype html><title>stuck</title><p>stuck"
    "<script>addEventListener('load', () => setTimeout(() => { for (;;) {} }, 50))</script>";
// It has no script to get stuck in, and its title tells it from the stuck page after a reload.
constexpr const char* kCalmPage = "<!doctype html><title>calm</title><p>calm";

// Walks depth first, a widget before its children, and stops at the first match; the result is
// null when nothing matches.
GtkWidget* find_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
    if (match(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    // GTK hands over a newly made list that the caller must free, while the widgets in it still
    // belong to the container.
    shell::glib::GListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
    GtkWidget* found = nullptr;
    for (GList* child = children.get(); child && !found; child = child->next)
        found = find_widget(GTK_WIDGET(child->data), match);
    return found;
}

std::string accessible_name(GtkWidget* widget) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
    // A widget may have no accessible name, and building a std::string from null is undefined, so
    // that case gives an empty string.
    return name ? name : "";
}

// The window's notice of a page that is not responding, as a screen reader finds its parts.
struct Notice {
    // These point into the window's own widgets and are null when not found. They are looked up
    // once, in the constructor, so a later state needs a new Notice.
    GtkWidget* bar = nullptr;
    GtkWidget* text = nullptr;
    GtkWidget* wait = nullptr;
    GtkWidget* reload = nullptr;

    explicit Notice(GtkWindow* window) {
        bar = find_widget(GTK_WIDGET(window), [](GtkWidget* w) {
            // Other bars (downloads, other sites, find) stand above the page too.
            return GTK_IS_INFO_BAR(w) &&
                   g_strcmp0(gtk_widget_get_name(w), "unresponsive-notice") == 0;
        });
        if (!bar) return;
        // This takes the first label the walk meets. Buttons can hold labels too, so the message
        // has to come before them in the bar.
        text = find_widget(bar, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
        auto button = [&](const char* name) {
            return find_widget(bar, [name](GtkWidget* w) {
                return GTK_IS_BUTTON(w) && accessible_name(w) == name;
            });
        };
        wait = button("Wait");
        reload = button("Reload");
    }
    // Being in the widget tree is not enough: a hidden bar is still found but is not mapped, so it
    // does not count as shown.
    bool shown() const { return bar && gtk_widget_get_mapped(bar); }
    std::string says() const { return text ? gtk_label_get_text(GTK_LABEL(text)) : ""; }
};

// Searches the window anew on each call, which lets the waiting steps poll it. The main window
// must exist, as the optional is dereferenced unchecked.
Notice notice_of(const shell::AppHandle& app) {
    return Notice(gtk_window_of(*app.get_window("main")));
}

WebKitWebView* main_view(const shell::AppHandle& app) {
    return web_view_of(*app.get_window("main"));
}

// The engine hears that the page does not answer once something it sent it goes unanswered.
void poke(WebKitWebView* view) {
    click(view, 20, 20);
}

TEST(UnresponsivePage, IsNamedAfterItsDelayAndReloadBringsItBack) {
    LoopbackServer server;
    server.set_page(kStuckPage);
    int loads = 0;
    EngineRig rig({window("main", server.url())});
    rig.on_page_load([&](shell::WebView&, const shell::PageLoadEvent& event) {
        // A load reports more than its end, so counting just Finished makes 1 mean the first load
        // and 2 the reload.
        if (event.kind == shell::PageLoadEvent::Kind::Finished) ++loads;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    Clock::time_point poked, shown;
    std::vector<pid_t> stuck_processes;
    std::string said, calm_title;
    bool wait_focused = false, wait_default = false, title_read = false;
    // The page's loop starts 50 ms after its load event. The 300 ms pause lets it begin, as a
    // click that came earlier could still be answered.
    rig.wait_for([&] { return loads == 1; }, "the page to load", 20s)
        .then([&] { EXPECT_FALSE(notice_of(app).shown()); })
        .pause(300ms)
        .then([&] {
            poke(main_view(app));
            // Read after the click, so the time the click itself takes does not count towards the
            // delay checked below.
            poked = Clock::now();
        })
        .wait_for([&] { return notice_of(app).shown(); }, "the notice", 40s)
        .then([&] {
            shown = Clock::now();
            Notice notice = notice_of(app);
            said = notice.says();
            GtkWindow* window = gtk_window_of(*app.get_window("main"));
            wait_focused = gtk_window_get_focus(window) == notice.wait;
            wait_default = gtk_window_get_default_widget(window) == notice.wait;
            // The ids must be noted before Reload is pressed, while the stuck page's process is
            // still there to be listed.
            stuck_processes = content_processes();
            // Swapped before the button is pressed, so that the reload fetches the calm page; the
            // old one would get stuck again.
            server.set_page(kCalmPage);
            // A failed ASSERT returns from this lambda alone, which is enough to keep the null
            // button from being pressed.
            ASSERT_TRUE(notice.reload);
            gtk_button_clicked(GTK_BUTTON(notice.reload));
        })
        .wait_for(
            [&] {
                // The view may have no title yet, so null is ruled out before the string is built.
                const char* title = webkit_web_view_get_title(main_view(app));
                return loads == 2 && title && std::string(title) == "calm";
            },
            "the page to come back", 20s)
        .then([&] {
            // The answer comes from script run in the page, which a stuck page could not give. It
            // arrives through a callback, so title_read marks when calm_title may be compared.
            evaluate(main_view(app), "return document.title", [&](std::string title) {
                calm_title = std::move(title);
                title_read = true;
            });
        })
        .wait_for([&] { return title_read; }, "the page's title from its script");
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_GE(shown - poked, shell::StuckPage::kDelay);
    EXPECT_EQ(said, "Quillmark: the page is not responding.");
    EXPECT_TRUE(wait_focused) << "the keyboard is not on Wait";
    EXPECT_TRUE(wait_default) << "Wait is not the default";
    EXPECT_EQ(calm_title, "calm");
    // With an empty list the loop below would pass without checking a single process.
    EXPECT_FALSE(stuck_processes.empty());
    for (pid_t pid : stuck_processes) EXPECT_FALSE(still_running(pid)) << pid;
}

// Wait hides the notice and leaves the page as it is; the notice comes back only once the page
// has answered and then stopped again.
TEST(UnresponsivePage, WaitKeepsThePageUntilItAnswersAndStopsAgain) {
    LoopbackServer server;
    // The page asks for this text with a synchronous request from inside its loop. Anything but
    // "free" makes it spin for 50 ms and ask again, so the server can release a page that no event
    // would reach.
    server.route("/state", "text/plain", "stay");
    // Stuck in its script until the test lets it go, then stuck again for good.
    server.set_page(
        "<!doctype html><title>stuck</title><p>stuck<script>"
        "function spin() {"
        "  for (;;) {"
        "    const state = new XMLHttpRequest();"
        "    state.open('GET', '/state', false);"
        "    state.send();"
        "    if (state.responseText === 'free') return;"
        "    const end = Date.now() + 50;"
        "    while (Date.now() < end) {}"
        "  }"
        "}"
        "addEventListener('load', () => setTimeout(() => {"
        "  spin();"
        "  document.title = 'answered';"
        "  setTimeout(() => { for (;;) {} }, 300);"
        "}, 50));"
        "</script>");
    int loads = 0;
    EngineRig rig({window("main", server.url())});
    rig.on_page_load([&](shell::WebView&, const shell::PageLoadEvent& event) {
        if (event.kind == shell::PageLoadEvent::Kind::Finished) ++loads;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // What happened, in order: "shown", "hidden", "answered".
    std::vector<std::string> seen;
    std::vector<pid_t> first_processes, last_processes;
    bool focus_back = false;
    auto title_is = [&](const char* expected) {
        const char* title = webkit_web_view_get_title(main_view(app));
        return title && std::string(title) == expected;
    };
    // Both clicks need a loop already running. The first comes 300 ms after a load whose loop
    // starts at 50 ms; the second comes 1000 ms after the answer is seen, and the second loop
    // starts 300 ms after the title changes.
    rig.wait_for([&] { return loads == 1; }, "the page to load", 20s)
        .then([&] { first_processes = content_processes(); })
        .pause(300ms)
        .then([&] { poke(main_view(app)); })
        .wait_for([&] { return notice_of(app).shown(); }, "the notice", 40s)
        .then([&] {
            seen.push_back("shown");
            gtk_button_clicked(GTK_BUTTON(notice_of(app).wait));
            // The click signal is handled before gtk_button_clicked returns, so a notice looked up
            // right here must already be gone.
            if (!notice_of(app).shown()) seen.push_back("hidden");
            GtkWindow* window = gtk_window_of(*app.get_window("main"));
            focus_back = gtk_window_get_focus(window) == GTK_WIDGET(main_view(app));
            // Changed after Wait has been pressed, so the page is still stuck at that moment and
            // cannot hide the notice by answering.
            server.route("/state", "text/plain", "free");
        })
        .wait_for([&] { return title_is("answered") || notice_of(app).shown(); },
                  "the page to answer", 20s)
        .then([&] {
            // The wait before this also ends if the notice returns too early. That adds a "shown"
            // ahead of "answered", and the comparison below fails.
            if (notice_of(app).shown()) seen.push_back("shown");
            seen.push_back("answered");
        })
        .pause(1000ms)
        .then([&] { poke(main_view(app)); })
        .wait_for([&] { return notice_of(app).shown(); }, "the notice to come back", 40s)
        .then([&] {
            seen.push_back("shown");
            last_processes = content_processes();
        });
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"shown", "hidden", "answered", "shown"}));
    EXPECT_TRUE(focus_back) << "the keyboard did not go back to the page";
    EXPECT_EQ(loads, 1) << "the page was loaded again";
    EXPECT_FALSE(first_processes.empty());
    // Each early process must still be listed at the end; further ones may have joined them
    // without harm.
    for (pid_t pid : first_processes)
        EXPECT_NE(std::find(last_processes.begin(), last_processes.end(), pid),
                  last_processes.end())
            << pid << " ended";
}

// The engine hears nothing when a content process's sandbox launcher is killed.
TEST(UnresponsivePage, KilledLaunchersBringThePageBackInANewProcess) {
    LoopbackServer server;
    server.set_page(kCalmPage);
    int loads = 0;
    EngineRig rig({window("main", server.url())});
    rig.on_page_load([&](shell::WebView&, const shell::PageLoadEvent& event) {
        if (event.kind == shell::PageLoadEvent::Kind::Finished) ++loads;
    });
    ASSERT_TRUE(rig.build());
    std::vector<pid_t> before, after_reload;
    int launchers = 0;
    rig.wait_for([&] { return loads == 1; }, "the page to load", 20s)
        .then([&] {
            before = content_processes();
            // The outer one, our own child.
            for (pid_t pid : before) {
                std::vector<pid_t> between = launchers_of(pid);
                // A process without a launcher has nothing to kill here, and calling back() on an
                // empty vector is undefined.
                if (between.empty()) continue;
                ::kill(between.back(), SIGKILL);
                ++launchers;
            }
        })
        .wait_for([&] { return loads == 2; }, "the page to load again", 20s)
        .then([&] { after_reload = content_processes(); });
    EXPECT_EQ(rig.run_steps(), 0);
    // Unless at least one launcher was killed, the checks after this would say nothing about
    // losing one.
    ASSERT_GT(launchers, 0) << "no content process runs in the sandbox";
    // The signals went to the launchers, but these ids are those of the content processes, which
    // must be gone as well.
    for (pid_t pid : before) EXPECT_FALSE(still_running(pid)) << pid;
    EXPECT_FALSE(after_reload.empty());
}

// True for an empty list too, so the caller checks separately that it has collected some
// processes.
bool all_ended(const std::vector<pid_t>& processes) {
    return std::none_of(processes.begin(), processes.end(), still_running);
}

// Ended while one page is stuck in its script and another is still loading, the application
// leaves no content process behind, nor a launcher of one.
TEST(UnresponsivePage, NoContentProcessOutlivesTheApplication) {
    LoopbackServer stuck, loading;
    stuck.set_page(kStuckPage);
    // Holding the answers keeps the second page loading; a request count above zero later shows
    // that its load has begun.
    loading.hold(true);
    // Declared outside the block because the rig is destroyed at the block's end, and the ids are
    // checked after that.
    std::vector<pid_t> processes;
    {
        EngineRig rig({window("main", stuck.url()), window("other", loading.url())});
        int loads = 0;
        rig.on_page_load([&](shell::WebView& view, const shell::PageLoadEvent& event) {
            // The other page is held and is not meant to finish, so the count follows the stuck
            // page by its label.
            if (view.label() == "main" && event.kind == shell::PageLoadEvent::Kind::Finished)
                ++loads;
        });
        ASSERT_TRUE(rig.build());
        rig.wait_for([&] { return loads == 1 && loading.requests() > 0; }, "the pages to start",
                     20s)
            // The stuck page's loop has begun.
            .pause(500ms)
            .then([&] {
                for (pid_t pid : content_processes()) {
                    processes.push_back(pid);
                    // Launchers are noted beside the process they started, since one left running
                    // would be a leftover as well.
                    for (pid_t launcher : launchers_of(pid)) processes.push_back(launcher);
                }
            });
        EXPECT_EQ(rig.run_steps(), 0);
    }
    ASSERT_GE(processes.size(), 2u);
    // Processes may take a moment to disappear, so they get up to two seconds, looked at about
    // every 10 ms (g_usleep counts microseconds). The loop after this then names those still
    // running.
    auto ended = Clock::now();
    while (!all_ended(processes) && Clock::now() - ended < 2s) g_usleep(10'000);
    for (pid_t pid : processes) EXPECT_FALSE(still_running(pid)) << pid;
    // Released after the checks, so that the second page could not finish loading while the
    // application was being ended.
    loading.hold(false);
}

}  // namespace
}  // namespace quillmark::testing
