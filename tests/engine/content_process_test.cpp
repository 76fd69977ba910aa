/*
 * Both tests load a one-page store in an engine rig, kill the web content processes with SIGKILL
 * after the page has finished loading, and judge the recovery by the page-load events and log
 * lines that follow. The first kills once, then calls the bridge from the reloaded page. The
 * second kills after each of three loads and compares the gaps between kill and reload. In both,
 * the log recorder is made before the rig, so it hears the build and outlives the rig.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "base/log.hpp"
#include "pages/page_store.hpp"
#include "support/compress.hpp"
#include "support/content_processes.hpp"
#include "support/engine.hpp"
#include "support/page_probe.hpp"

// A web view whose content process dies is loaded again, but a page that keeps killing it does
// not keep the machine busy.
namespace quillmark::testing {
namespace {

const pages::PageStore& crash_store() {
    // Static because each context keeps only a pointer to the store, which must stay valid for as
    // long as an engine reads from it.
    static const pages::PageStore store = pages::PageStore::from_streams(
        {{"/crash.html", compress("<!doctype html><title>crash</title><p>crash")}});
    return store;
}

bool kill_content_processes() {
    auto processes = content_processes();
    for (pid_t pid : processes) ::kill(pid, SIGKILL);
    // False when no process was found, so a test can tell that nothing was killed.
    return !processes.empty();
}

class LogRecorder {
  public:
    LogRecorder() {
        log::set_sink([this](log::Level level, std::string_view text) {
            // Warnings are dropped, so count() sees lines of the other levels only.
            if (level == log::Level::Warn) return;
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
        });
    }
    // The sink holds `this`, so it must be removed before the members go.
    ~LogRecorder() { log::set_sink(nullptr); }
    int count(const std::string& line) {
        std::lock_guard lock(m_mutex);
        // Matches whole lines, not parts of them.
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

config::Context crash_context() {
    config::Context context = make_context({window("main", "crash.html")});
    context.page_store = &crash_store();
    return context;
}

using Clock = std::chrono::steady_clock;

TEST(ContentProcess, ItsDeathReloadsThePageAndTheBridgeAnswersAgain) {
    LogRecorder log;
    int loads = 0;
    bool killed = false;
    std::string answer;
    EngineRig rig(crash_context());
    rig.on_page_load([&](shell::WebView&, const shell::PageLoadEvent& event) {
        if (event.kind == shell::PageLoadEvent::Kind::Finished) ++loads;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::function<WebKitWebView*()> view = [app] { return web_view_of(*app.get_window("main")); };
    rig.wait_for([&] { return loads == 1; }, "the page to load", 15s)
        .then([&] { killed = kill_content_processes(); })
        .wait_for([&] { return loads == 2; }, "the page to load again", 20s);
    evaluate_step(
        rig, view, "return await window.__quillmarkBridge.invoke('plugin:app|name')",
        [&](std::string text) { answer = std::move(text); }, "the bridge's answer");
    EXPECT_EQ(rig.run_steps(), 0);
    EXPECT_TRUE(killed);
    EXPECT_EQ(answer, "Quillmark");
    EXPECT_EQ(log.count("webview reloaded"), 1);
    EXPECT_EQ(log.count("failed to get window"), 0);
}

// Each reload waits longer than the one before while the process keeps dying right after it.
TEST(ContentProcess, APageThatKeepsDyingIsReloadedEverMoreSlowly) {
    LogRecorder log;
    constexpr int kKills = 3;
    std::vector<Clock::time_point> kills, reloads;
    EngineRig rig(crash_context());
    rig.on_page_load([&](shell::WebView& view, const shell::PageLoadEvent& event) {
        // The first load starts before any kill and is left out, which makes reloads[i] the answer
        // to kills[i].
        if (event.kind == shell::PageLoadEvent::Kind::Started && !kills.empty())
            reloads.push_back(Clock::now());
        if (event.kind != shell::PageLoadEvent::Kind::Finished) return;
        // With three kills this is the fourth finished load: the last reload survives and the run
        // ends.
        if (static_cast<int>(kills.size()) == kKills) {
            view.app_handle().exit(0);
            return;
        }
        // On a later turn, so that the engine has finished with the load.
        after(10ms, [&] {
            kills.push_back(Clock::now());
            EXPECT_TRUE(kill_content_processes());
        });
    });
    ASSERT_TRUE(rig.build());
    EXPECT_EQ(rig.run(60s), 0);
    ASSERT_EQ(kills.size(), static_cast<size_t>(kKills));
    // The loop below indexes both lists up to kKills, so a wrong size has to stop the test here.
    ASSERT_EQ(reloads.size(), static_cast<size_t>(kKills));
    std::vector<Clock::duration> waits;
    for (int i = 0; i < kKills; ++i) waits.push_back(reloads[i] - kills[i]);
    EXPECT_GE(waits[1], 1s);
    EXPECT_GE(waits[2], 2s);
    // The first wait has no fixed bound of its own; it need only be shorter than the second.
    EXPECT_LT(waits[0], waits[1]);
    EXPECT_EQ(log.count("webview reloaded"), kKills);
}

}  // namespace
}  // namespace quillmark::testing
