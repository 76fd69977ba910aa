#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/compiled_context.hpp"
#include "shell/core/builder.hpp"
#include "shell/gtk/gtk_backend.hpp"

// Helpers for tests that run the shell against the real toolkit and engine. Every wait has a
// deadline, so a test that goes wrong fails instead of hanging.
namespace quillmark::testing {

using namespace std::chrono_literals;

inline constexpr const char* kSplashPage = "data:text/html,<!doctype html><p>splash</p>";

inline config::WindowDefinition window(std::string label, std::string url, bool visible = true) {
    config::WindowDefinition def;
    def.label = std::move(label);
    def.url = config::parse_page_address(url);
    def.visible = visible;
    def.incognito = true;
    return def;
}

inline config::Context make_context(std::vector<config::WindowDefinition> windows) {
    config::Context context = app::compiled_context("https://quillmark.app/");
    context.config.app.windows = std::move(windows);
    return context;
}

// Runs `action` on the UI thread after `delay`.
inline void after(std::chrono::milliseconds delay, std::function<void()> action) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(action)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The exit status of an application ended by a wait that reached its deadline.
inline constexpr int kTimedOutStatus = 98;

// Checks `condition` every 10 ms on the UI thread; runs `then` once it holds, or fails the test
// and ends the application when `deadline` passes first.
inline void when(std::function<bool()> condition, std::function<void()> then, shell::AppHandle app,
                 std::chrono::milliseconds deadline = 10s, std::string what = "condition") {
    auto start = std::chrono::steady_clock::now();
    struct Poll {
        std::function<bool()> condition;
        std::function<void()> then;
        shell::AppHandle app;
        std::chrono::steady_clock::time_point start;
        std::chrono::milliseconds deadline;
        std::string what;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
            auto* poll = static_cast<Poll*>(data);
            if (poll->condition()) {
                poll->then();
                return G_SOURCE_REMOVE;
            }
            if (std::chrono::steady_clock::now() - poll->start > poll->deadline) {
                ADD_FAILURE() << "timed out waiting for " << poll->what;
                poll->app.exit(kTimedOutStatus);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        new Poll{std::move(condition), std::move(then), std::move(app), start, deadline,
                 std::move(what)},
        [](gpointer data) { delete static_cast<Poll*>(data); });
}

// Runs the application's loop with an overall deadline; gives its exit status.
inline int run_app(shell::App& app, std::chrono::milliseconds deadline = 30s) {
    shell::AppHandle handle = app.handle();
    bool* expired = new bool(false);
    guint id = g_timeout_add_full(
        G_PRIORITY_HIGH, static_cast<guint>(deadline.count()),
        [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<shell::AppHandle, bool*>*>(data);
            *pair->second = true;
            ADD_FAILURE() << "the application did not end before its deadline";
            pair->first.exit(99);
            return G_SOURCE_REMOVE;
        },
        new std::pair<shell::AppHandle, bool*>(handle, expired),
        [](gpointer data) { delete static_cast<std::pair<shell::AppHandle, bool*>*>(data); });
    int status = app.run();
    if (!*expired) g_source_remove(id);
    delete expired;
    return status;
}

// The shell on the real toolkit and engine, the way the engine tests build and drive it: the
// compiled configuration with the test's windows (or a context of the test's own), plugins and
// hooks, then the loop run to a condition or to the application's end, always with a deadline.
class EngineRig {
  public:
    explicit EngineRig(std::vector<config::WindowDefinition> windows,
                       shell::gtk::BackendOptions options = {})
        : EngineRig(make_context(std::move(windows)), std::move(options)) {}
    explicit EngineRig(config::Context built_from, shell::gtk::BackendOptions options = {})
        : EngineRig(std::move(built_from), shell::gtk::make_backend(std::move(options))) {}
    // On a backend of the test's own (one that wraps the toolkit's, say).
    EngineRig(std::vector<config::WindowDefinition> windows,
              std::unique_ptr<shell::Backend> backend)
        : EngineRig(make_context(std::move(windows)), std::move(backend)) {}
    EngineRig(config::Context built_from, std::unique_ptr<shell::Backend> backend)
        : context(std::move(built_from)), m_builder(std::move(backend)) {}
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // What the application is built from; the test may change it until it is built.
    config::Context context;

    EngineRig& plugin(std::unique_ptr<shell::Plugin> plugin) {
        m_builder.plugin(std::move(plugin));
        return *this;
    }
    EngineRig& setup(shell::SetupHook hook) {
        m_builder.setup(std::move(hook));
        return *this;
    }
    EngineRig& on_page_load(shell::PageLoadHook hook) {
        m_builder.on_page_load(std::move(hook));
        return *this;
    }
    EngineRig& on_run_event(shell::RunEventCallback callback) {
        m_builder.on_run_event(std::move(callback));
        return *this;
    }
    // For what registers itself on a builder (the program's own plugins, say).
    shell::Builder& builder() { return m_builder; }

    // Builds the application once: false, and the test failed with the reason, when it cannot.
    [[nodiscard]] bool build() {
        m_built = m_builder.build(std::move(context));
        EXPECT_TRUE(m_built.app) << m_built.error;
        return m_built.app != nullptr;
    }
    // The built application (build() first).
    shell::App& application() { return *m_built.app; }
    shell::AppHandle app() { return m_built.app->handle(); }

    // Runs the loop until the application ends, for at most `deadline`; gives its exit status.
    int run(std::chrono::milliseconds deadline = 30s) { return run_app(application(), deadline); }
    // Runs the loop until `condition` holds, then ends the application with status 0; the test
    // fails when `deadline` comes first (counted from now: what the test set up before goes on
    // meanwhile, within run()'s own deadline). Gives the exit status.
    int run_until(std::function<bool()> condition, std::string what,
                  std::chrono::milliseconds deadline = 10s) {
        shell::AppHandle handle = app();
        quillmark::testing::when(
            std::move(condition), [handle] { handle.exit(0); }, handle, deadline, std::move(what));
        return run(std::max<std::chrono::milliseconds>(deadline + 5s, 30s));
    }

    // A test's steps, in the order it reads them: each begins when the one before has ended, and
    // run_steps() runs them. A wait whose condition has not come by its deadline (counted from
    // the moment the wait begins) fails the test, ends the application with kTimedOutStatus and
    // drops the steps after it.
    EngineRig& wait_for(std::function<bool()> condition, std::string what,
                        std::chrono::milliseconds deadline = 10s) {
        m_steps.push_back({std::move(condition), nullptr, deadline, std::move(what)});
        return *this;
    }
    EngineRig& then(std::function<void()> action) {
        m_steps.push_back({nullptr, std::move(action), 0ms, {}});
        return *this;
    }
    // Lets the loop run for `delay`: for what must not happen meanwhile.
    EngineRig& pause(std::chrono::milliseconds delay) {
        auto end = std::make_shared<std::chrono::steady_clock::time_point>();
        then([end, delay] { *end = std::chrono::steady_clock::now() + delay; });
        return wait_for([end] { return std::chrono::steady_clock::now() >= *end; }, "a pause",
                        delay + 10s);
    }
    enum class AfterTheSteps {
        End,       // the application ends with status 0
        EndAlone,  // the application ends by itself (the test fails when it does not)
    };
    // Runs the loop through the steps, then as `after_the_steps` says. The whole run has a
    // deadline of its own: the steps' deadlines and a margin. Gives the exit status.
    int run_steps(AfterTheSteps after_the_steps = AfterTheSteps::End) {
        std::chrono::milliseconds total = 5s;
        for (const Step& step : m_steps) total += step.deadline;
        shell::AppHandle handle = app();
        auto steps = std::make_shared<std::vector<Step>>(std::exchange(m_steps, {}));
        auto next = std::make_shared<std::function<void(size_t)>>();
        // `next` holds itself, through the waits it starts, until the run is over.
        bool end = after_the_steps == AfterTheSteps::End;
        *next = [steps, next, handle, end](size_t index) {
            while (index < steps->size() && !(*steps)[index].condition) {
                (*steps)[index++].action();
            }
            if (index == steps->size()) {
                if (end) handle.exit(0);
                return;
            }
            Step& step = (*steps)[index];
            quillmark::testing::when(
                step.condition, [next, index] { (*next)(index + 1); }, handle, step.deadline,
                step.what);
        };
        after(0ms, [next] { (*next)(0); });
        int status = run(std::max<std::chrono::milliseconds>(total, 30s));
        *next = nullptr;
        return status;
    }

  private:
    struct Step {
        std::function<bool()> condition;  // a wait, or
        std::function<void()> action;     // an action
        std::chrono::milliseconds deadline;
        std::string what;
    };

    shell::Builder m_builder;
    std::vector<Step> m_steps;
    shell::Builder::Built m_built;
};

inline GtkWindow* gtk_window_of(const shell::Window& window) {
    return GTK_WINDOW(window.native_window());
}

inline WebKitWebView* web_view_of(const shell::Window& window) {
    return WEBKIT_WEB_VIEW(window.native_web_view());
}

// The process's windows, as a person would count them: toplevel windows, not the popup windows
// that hold the menu bar's menus.
inline int toplevel_window_count() {
    GList* windows = gtk_window_list_toplevels();
    int count = 0;
    for (GList* item = windows; item; item = item->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) ++count;
    }
    g_list_free(windows);
    return count;
}

// Whether GDK, once it has handled what the display sent, knows openbox as the window manager:
// until then it would present, minimise and go full screen as if there were none. For
// WindowManager's constructor. (In engine.cpp: X11's header, which it needs, defines macros
// such as None that clash with names of ours.)
bool toolkit_sees_window_manager();

inline bool is_visible(const shell::AppHandle& app, std::string_view label) {
    auto window = app.get_window(label);
    return window && window->native_window() &&
           gtk_widget_get_visible(GTK_WIDGET(window->native_window()));
}

}  // namespace quillmark::testing
