#include <gtest/gtest.h>

#include "base/log.hpp"
#include "bridge/scripts.hpp"
#include "support/fake_shell.hpp"

// What the shell makes of a web view's navigations, drags and ended content processes, on a
// backend without a toolkit.
namespace quillmark::testing {
namespace {

// Says no to one host, and remembers what it was asked.
class RulePlugin final : public shell::Plugin {
  public:
    RulePlugin(std::string name, std::string refused_host, std::vector<std::string>& asked)
        : m_name(std::move(name)), m_refused(std::move(refused_host)), m_asked(asked) {}
    std::string_view name() const override { return m_name; }
    bool allows_navigation(std::string_view webview_label, const Url& url) const override {
        // Records the question before answering, so a refusal is listed too. A URL without a host
        // leaves the entry ending in a space, as in "first main " for a data: address.
        m_asked.push_back(m_name + " " + std::string(webview_label) + " " + url.host);
        return url.host != m_refused;
    }

  private:
    std::string m_name, m_refused;
    // A reference, so the const allows_navigation() can append to it and several plugins can share
    // one list, which shows the order they were asked in. The list must outlive the plugins.
    std::vector<std::string>& m_asked;
};

// Builds the application on the fake backend with the windows "main" and "other" (which keeps
// the application alive when "main" closes) and runs `drive` in the set-up hook; the loop runs
// until `drive` ends it.
void run_with_main(std::vector<std::unique_ptr<shell::Plugin>> plugins,
                   std::function<void(shell::AppHandle&, FakeWindow&)> drive) {
    FakeShell rig({local_window("main"), local_window("other")});
    for (auto& plugin : plugins) rig.plugin(std::move(plugin));
    // Capturing `drive` by reference is sound because run() returns only after the loop has ended.
    EXPECT_EQ(rig.run([&](shell::AppHandle& app) { drive(app, fake_window(app, "main")); }), 0);
}

TEST(Navigation, GoesAheadUnlessAPluginSaysNoAndAskingStopsAtTheFirstNo) {
    struct Case {
        std::string url;
        bool allowed;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"https://elsewhere.example/page",
         true,
         {"first main elsewhere.example", "second main elsewhere.example"}},
        {"data:text/html,<p>frame", true, {"first main ", "second main "}},
        {"https://first.example/", false, {"first main first.example"}},
        {"https://second.example/",
         false,
         {"first main second.example", "second main second.example"}},
        // Nothing to judge: allowed without asking.
        {"not a url", true, {}},
        {"", true, {}},
        {"https://", true, {}},
    };
    std::vector<std::string> asked;
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<RulePlugin>("first", "first.example", asked));
    plugins.push_back(std::make_unique<RulePlugin>("second", "second.example", asked));
    run_with_main(std::move(plugins), [&](shell::AppHandle& app, FakeWindow& main) {
        for (const Case& c : cases) {
            // The list is shared by the rows, so what the last one recorded must go first.
            asked.clear();
            EXPECT_EQ(main.delegate->navigation_allowed(c.url), c.allowed) << c.url;
            EXPECT_EQ(asked, c.asked) << c.url;
        }
        // A web view that is no longer registered goes wherever it goes.
        std::shared_ptr<shell::WindowDelegate> orphan = std::move(main.delegate);
        // The delegate was moved out of the window before this, so `orphan` keeps it alive once
        // the window is closed.
        app.get_window("main")->request_close();
        // Posted so that the close takes effect first. `app` is captured by value because the task
        // runs after this function has returned.
        app.post([&, app, orphan] {
            asked.clear();
            // The first plugin refused this very address in the table above. Now it is allowed and
            // the list stays empty, so no plugin was asked.
            EXPECT_TRUE(orphan->navigation_allowed("https://first.example/"));
            EXPECT_TRUE(asked.empty());
            app.exit(0);
        });
    });
}

TEST(Drags, ReachAListeningPageOnALaterTurnOfTheLoop) {
    run_with_main({}, [&](shell::AppHandle& app, FakeWindow& main) {
        // Drag-over is left out on purpose: the Over event sent below must then not reach the
        // page.
        for (const char* event : {"quillmark://drag-enter", "quillmark://drag-leave"})
            listen(main, app.invoke_key(), event);
        // What the page is sent for its listeners.
        auto emitted = [&main] {
            std::vector<std::string> out;
            // The window records other scripts too, such as those of the set-up, so just the calls
            // that deliver events are kept.
            for (const auto& script : main.scripts) {
                if (script.find(std::string(bridge::kEventsGlobal) + ".deliver(") !=
                    std::string::npos)
                    out.push_back(script);
            }
            return out;
        };
        main.delegate->drag({shell::DragEvent::Kind::Enter, {"/tmp/a b"}, 10, 20});
        main.delegate->drag({shell::DragEvent::Kind::Over, {}, 11, 21});
        main.delegate->drag({shell::DragEvent::Kind::Leave, {}, 0, 0});
        EXPECT_TRUE(emitted().empty()) << "nothing is emitted inside the drag callback";
        // Queued after the three drags, so it runs behind what they queued. `emitted` is copied
        // because the local one is gone by then; the window it refers to is still open.
        app.post([emitted, app] {
            // Only the events the page listens for reach it, in order.
            auto scripts = emitted();
            // Three drags were sent and two have listeners. The size must be asserted before the
            // elements are used.
            ASSERT_EQ(scripts.size(), 2u);
            EXPECT_NE(scripts[0].find(
                          R"({"event":"quillmark://drag-enter","payload":{"paths":["/tmp/a b"],)"
                          R"("position":{"x":10,"y":20}}})"),
                      std::string::npos)
                << scripts[0];
            // Leave carries no paths or position to the page, although the event was given a
            // point.
            EXPECT_NE(scripts[1].find(R"({"event":"quillmark://drag-leave","payload":null})"),
                      std::string::npos)
                << scripts[1];
            app.exit(0);
        });
    });
}

// The first end of a content process reloads the page at once, the next in a short while only
// after a second; one whose window has gone meanwhile is reported.
TEST(ContentProcess, ItsEndReloadsThePageOrReportsTheWindowGone) {
    using namespace std::chrono_literals;
    std::vector<std::pair<log::Level, std::string>> logged;
    log::set_sink([&](log::Level level, std::string_view text) {
        logged.emplace_back(level, std::string(text));
    });
    FakeShell rig({local_window("main"), local_window("other")});
    std::shared_ptr<shell::WindowDelegate> orphan;
    EXPECT_EQ(rig.run([&](shell::AppHandle& app) {
        FakeWindow& main = fake_window(app, "main");
        FakeBackend& clock = rig.backend();
        main.delegate->content_process_terminated();
        app.post([&, app] {
            EXPECT_EQ(main.reloads, 1);
            main.delegate->content_process_terminated();
            clock.advance(999ms);
            EXPECT_EQ(main.reloads, 1);
            clock.advance(1ms);
            EXPECT_EQ(main.reloads, 2);
            orphan = std::move(main.delegate);
            orphan->content_process_terminated();
            app.get_window("main")->request_close();
            app.post([&, app] {
                clock.advance(2s);
                app.exit(0);
            });
        });
    }),
              0);
    log::set_sink(nullptr);
    EXPECT_EQ(logged, (std::vector<std::pair<log::Level, std::string>>{
                          {log::Level::Debug, "webview reloaded"},
                          {log::Level::Debug, "webview reloaded"},
                          {log::Level::Error, "failed to get window"}}));
}

}  // namespace
}  // namespace quillmark::testing
