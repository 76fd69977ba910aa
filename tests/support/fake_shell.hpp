#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/compiled_context.hpp"
#include "shell/core/builder.hpp"
#include "support/fake_backend.hpp"

// The shell's core on the fake backend, the way the unit tests build and drive it: the compiled
// configuration with the test's windows, plugins and hooks, a run whose set-up hook hands the
// test the application, and what a page sends through the bridge.
namespace quillmark::testing {

// A window on the local pages, with the definition's defaults otherwise.
inline config::WindowDefinition local_window(std::string label) {
    config::WindowDefinition def;
    def.label = std::move(label);
    def.url = config::parse_page_address("index.html");
    return def;
}

// The fake window behind one of the application's windows.
inline FakeWindow& fake_window(const shell::AppHandle& app, std::string_view label) {
    return *static_cast<FakeWindow*>(app.get_window(label)->native_window());
}

// A POST to the bridge scheme from a page of `origin`, as the engine hands it over.
inline bridge::HttpRequest bridge_post(std::string command, std::string key,
                                       std::string body = "{}",
                                       std::string origin = "quillmark://localhost") {
    return bridge::HttpRequest{"POST",
                               "ipc://localhost/" + command,
                               {{"Content-Type", "application/json"},
                                {"Origin", origin},
                                {"Quillmark-Callback", "1"},
                                {"Quillmark-Error", "2"},
                                {"Quillmark-Invoke-Key", key}},
                               std::move(body)};
}

// What a page posts to the message handler to invoke `command`.
inline nlohmann::json page_message(std::string command, const std::string& key,
                                   nlohmann::json payload) {
    return {{"cmd", std::move(command)},
            {"callback", 1},
            {"error", 2},
            {"__invokeKey", key},
            {"payload", std::move(payload)}};
}

// The local page in `window` starts listening for `event`.
inline void listen(FakeWindow& window, const std::string& key, std::string_view event) {
    window.delegate->bridge_message(
        "quillmark://localhost/",
        page_message("plugin:event|listen", key, {{"event", std::string(event)}, {"handler", 3}})
            .dump());
}

class FakeShell {
  public:
    // The compiled configuration as it is, windows and all.
    explicit FakeShell(std::shared_ptr<FakeServices> recorded = std::make_shared<FakeServices>())
        : services(std::move(recorded)),
          context(app::compiled_context("https://quillmark.app/")),
          m_builder(make_backend()) {}
    // The compiled configuration with `windows` in place of its own.
    explicit FakeShell(std::vector<config::WindowDefinition> windows,
                       std::shared_ptr<FakeServices> recorded = std::make_shared<FakeServices>())
        : FakeShell(std::move(recorded)) {
        context.config.app.windows = std::move(windows);
    }
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    // What the desktop's services were asked.
    std::shared_ptr<FakeServices> services;
    // What the application is built from; the test may change it until it is built.
    config::Context context;

    // The backend, to set up before the build and to look at while the application lives
    // (until run() comes back, or as long as build()'s application is kept).
    FakeBackend& backend() { return *m_backend; }

    FakeShell& plugin(std::unique_ptr<shell::Plugin> plugin) {
        m_builder.plugin(std::move(plugin));
        return *this;
    }
    // Admits `command` from the local pages of `window`.
    FakeShell& grant(const std::string& command, const std::string& window = "main") {
        context.permissions.grants[command] = {
            config::CommandGrant{std::nullopt, {window}, {}, config::LocalContext{}}};
        return *this;
    }
    FakeShell& on_run_event(shell::RunEventCallback callback) {
        m_builder.on_run_event(std::move(callback));
        return *this;
    }
    FakeShell& setup(shell::SetupHook hook) {
        m_builder.setup(std::move(hook));
        return *this;
    }

    // Builds the application once.
    shell::Builder::Built build() { return m_builder.build(std::move(context)); }
    // Builds and runs as the program does: the process ends with the exit status, and only the
    // build's error comes back.
    std::string run_as_program() { return m_builder.run(std::move(context)); }

    // Builds the application, calls `drive` in its set-up hook (in place of any hook given to
    // setup()) and runs the loop until something ends it. Gives the loop's status, or -1 (a
    // test failure) when the build failed.
    int run(std::function<void(shell::AppHandle&)> drive) {
        setup([drive = std::move(drive)](shell::App& app) -> std::optional<std::string> {
            shell::AppHandle handle = app.handle();
            drive(handle);
            return std::nullopt;
        });
        auto built = build();
        EXPECT_TRUE(built.app) << built.error;
        return built.app ? built.app->run() : -1;
    }

    // Like run(), with the loop ended once the condition `drive` gives holds: for what the
    // application finishes on its own turns of the loop or on other threads. When `deadline`
    // comes first the test fails, naming `what`, and the loop ends with status 98.
    int run_until(std::function<std::function<bool()>(shell::AppHandle&)> drive,
                  std::string what = "the test's condition",
                  std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        return run([&drive, &what, deadline](shell::AppHandle& app) {
            auto done = drive(app);
            auto end = std::chrono::steady_clock::now() + deadline;
            auto poll = std::make_shared<std::function<void()>>();
            *poll = [app, done, end, poll, what] {
                bool held = done();
                if (held || std::chrono::steady_clock::now() > end) {
                    if (!held) ADD_FAILURE() << "timed out waiting for " << what;
                    app.exit(held ? 0 : kTimedOut);
                    *poll = nullptr;  // ends the cycle through the capture
                    return;
                }
                // Lets the workers whose answers are awaited have the processor.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                app.post(*poll);
            };
            app.post(*poll);
        });
    }

    // The loop's status when run_until() reached its deadline.
    static constexpr int kTimedOut = 98;

  private:
    std::unique_ptr<shell::Backend> make_backend() {
        auto backend = std::make_unique<FakeBackend>(services);
        m_backend = backend.get();
        return backend;
    }

    FakeBackend* m_backend = nullptr;
    shell::Builder m_builder;
};

}  // namespace quillmark::testing
