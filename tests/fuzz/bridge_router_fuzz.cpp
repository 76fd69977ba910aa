// The whole road of a page's text through the shell's core: the message handler or a POST to
// the bridge scheme, the invoke key, the origin, the permission check, the plugins, and the
// reply. Runs on a backend without a toolkit; every reply must be valid JSON in a script, and
// nothing may throw past the window's delegate.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "app/compiled_context.hpp"
#include "shell/core/builder.hpp"
#include "support/fake_backend.hpp"

namespace {

using namespace quillmark;

// Creates the windows at launch and returns; queued work is run by the fuzzer between inputs.
class LaunchOnlyBackend final : public shell::Backend {
  public:
    std::optional<std::string> initialize(const shell::BackendSettings&) override { return {}; }
    std::unique_ptr<shell::NativeWindow> create_window(shell::WindowRequest request) override {
        return std::make_unique<testing::FakeWindow>(request);
    }
    std::optional<std::string> register_instance() override { return std::nullopt; }
    int run(std::function<void()> launched) override {
        launched();
        return 0;
    }
    void quit() override {}
    void post_to_loop(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void post_to_loop_after(std::chrono::milliseconds, std::function<void()> task) override {
        tasks.push_back(std::move(task));
    }
    std::shared_ptr<shell::PlatformServices> services() override { return m_services; }
    void watch_network(std::function<void()>) override {}
    std::optional<std::string> application_name() override { return std::nullopt; }
    void set_delegate(std::unique_ptr<shell::ApplicationDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }
    std::optional<std::string> install_menu(const shell::Menu&) override { return std::nullopt; }
    void set_window_list(const std::vector<shell::WindowListEntry>&) override {}
    void show_about(const shell::AboutFacts&) override {}

    std::deque<std::function<void()>> tasks;

  private:
    std::shared_ptr<shell::PlatformServices> m_services = std::make_shared<testing::FakeServices>();
    std::unique_ptr<shell::ApplicationDelegate> m_delegate;
};

struct Harness {
    LaunchOnlyBackend* backend = nullptr;
    std::unique_ptr<shell::App> app;
    testing::FakeWindow* main = nullptr;
    std::string key;

    Harness() {
        config::Context context = app::compiled_context("https://quillmark.app/");
        config::WindowDefinition def;
        def.label = "main";
        def.url = config::parse_page_address("index.html");
        context.config.app.windows = {def};
        auto owned = std::make_unique<LaunchOnlyBackend>();
        backend = owned.get();
        auto built = shell::Builder(std::move(owned)).build(std::move(context));
        if (!built.app) __builtin_trap();
        app = std::move(built.app);
        app->run();
        main = static_cast<testing::FakeWindow*>(app->handle().get_window("main")->native_window());
        key = app->handle().invoke_key();
    }
};

const char* const kPages[] = {"quillmark://localhost/", "https://quillmark.app/", "not a url", "",
                              "https://elsewhere.example/x?y#z"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size < 2) return 0;
    uint8_t selector = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Inputs may name the launch's key: every occurrence of "@KEY@" becomes it.
    for (size_t at = text.find("@KEY@"); at != std::string::npos; at = text.find("@KEY@", at))
        text.replace(at, 5, harness.key);
    const char* page = kPages[(selector >> 1) % (sizeof kPages / sizeof *kPages)];
    harness.main->scripts.clear();
    if (selector & 1) {
        // A POST: the first line is the command path, the rest the body.
        size_t line = text.find('\n');
        bridge::HttpRequest request{
            "POST",
            "ipc://localhost/" + text.substr(0, line),
            {{"Content-Type", (selector & 0x80) ? "application/octet-stream" : "application/json"},
             {"Origin", page},
             {"Quillmark-Callback", "1"},
             {"Quillmark-Error", "2"},
             {"Quillmark-Invoke-Key", harness.key}},
            line == std::string::npos ? "" : text.substr(line + 1)};
        post(*harness.main, std::move(request), [](bridge::SchemeResponse) {});
    } else {
        harness.main->delegate->bridge_message(page, text);
    }
    while (!harness.backend->tasks.empty()) {
        auto task = std::move(harness.backend->tasks.front());
        harness.backend->tasks.pop_front();
        task();
    }
    for (const std::string& script : harness.main->scripts) {
        // console.error(<JSON string>) for a text that does not parse: valid JSON inside.
        if (script.starts_with("console.error(") &&
            !nlohmann::json::accept(script.substr(14, script.size() - 15)))
            __builtin_trap();
    }
    return 0;
}
