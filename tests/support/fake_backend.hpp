#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/backend.hpp"

// A backend without a toolkit: windows that record what the shell does to them, and a loop
// that runs queued tasks until it is told to quit. Lets the shell's core be tested without a
// display.
namespace quillmark::testing {

class FakeWindow final : public shell::NativeWindow {
  public:
    // Moves the delegate out of the caller's request, hence the non-const reference. A window
    // counts as maximizable only if it is also resizable: maximizable true with resizable false
    // gives false here.
    explicit FakeWindow(shell::WindowRequest& request)
        : delegate(std::move(request.delegate)),
          label(request.definition.label),
          visible(request.definition.visible),
          resizable(request.definition.resizable),
          maximizable(request.definition.maximizable && request.definition.resizable),
          minimizable(request.definition.minimizable) {}

    void show() override { visible = true; }
    void focus() override { focused = true; }
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return minimized; }
    void present() override {
        // A hidden window is left as it was, so `presents` counts only the calls that found the
        // window visible.
        if (!visible) return;
        minimized = false;
        focused = true;
        ++presents;
    }
    void minimize() override { minimized = true; }
    void toggle_maximized() override { maximized = !maximized; }
    void toggle_fullscreen() override { fullscreen = !fullscreen; }
    void set_zoom(double level) override { zoom = level; }
    void edit(shell::EditCommand command) override { edits.push_back(command); }
    // Only marks the window; its records stay readable for as long as its owner keeps the object.
    void destroy() override { destroyed = true; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    void reload() override {
        ++reloads;
        loading = true;
    }
    bool is_loading() const override { return loading; }
    void show_unreachable_page(const std::string& html, const std::string& url) override {
        unreachable_pages.push_back({html, url});
    }
    void set_accessible_name(const std::string& name) override { accessible_name = name; }
    shell::WindowInfo info() const override {
        shell::WindowInfo info;
        info.visible = visible;
        info.minimized = minimized;
        info.maximized = maximized;
        info.fullscreen = fullscreen;
        info.resizable = resizable;
        info.maximizable = maximizable;
        info.minimizable = minimizable;
        info.zoom = zoom;
        return info;
    }
    // Hands out the fake itself, so fake_window() can cast the void pointer back. It must start as
    // a FakeWindow pointer, not one to a base class, for that cast to be valid.
    void* native_window() const override { return const_cast<FakeWindow*>(this); }
    void* native_web_view() const override { return nullptr; }

    std::unique_ptr<shell::WindowDelegate> delegate;
    std::string label;
    std::vector<std::string> scripts;
    bool visible = false, focused = false, minimized = false, destroyed = false;
    bool maximized = false, fullscreen = false;
    bool resizable = true, maximizable = true, minimizable = true;
    double zoom = 1.0;
    int reloads = 0;
    bool loading = false;  // set by a reload; the test says when the load ends
    struct UnreachablePage {
        std::string html, url;
    };
    std::vector<UnreachablePage> unreachable_pages;
    std::string accessible_name;
    int presents = 0;
    std::vector<shell::EditCommand> edits;
};

// Services that record what they were asked and succeed; `answer` may say otherwise.
// Hands `request` to the bridge as the platform does: admitted on its head, and its body handed
// over with the admitted head only when admission asks for it. Gives the admission.
inline shell::BridgeAdmission post(FakeWindow& window, bridge::HttpRequest request,
                                   shell::SchemeResponder respond) {
    shell::BridgeAdmission admission = window.delegate->admit_bridge_request(request);
    if (admission.kind == shell::BridgeAdmission::Kind::ReadBody)
        window.delegate->bridge_request(std::move(*admission.head), std::move(request.body),
                                        std::move(respond));
    if (admission.kind == shell::BridgeAdmission::Kind::Answer) respond(admission.answer);
    return admission;
}

// Services that record what they were asked and succeed; `answer` may say otherwise.
class FakeServices : public shell::PlatformServices {
  public:
    struct Call {
        std::string what;  // "open_uri", "open_path", "reveal_items"
        std::vector<std::string> targets;
        std::optional<std::string> application;
        std::thread::id thread;
    };

    std::optional<std::string> open_uri(const std::string& uri,
                                        const std::optional<std::string>& application) override {
        return record({"open_uri", {uri}, application, std::this_thread::get_id()});
    }
    std::optional<std::string> open_path(const std::string& path,
                                         const std::optional<std::string>& application) override {
        return record({"open_path", {path}, application, std::this_thread::get_id()});
    }
    std::optional<std::string> reveal_items(const std::vector<std::string>& paths) override {
        return record({"reveal_items", paths, std::nullopt, std::this_thread::get_id()});
    }

    // Gives a copy made under the lock, so a test can walk it while other threads go on recording.
    std::vector<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Decides the answer to each call, on the thread that makes it; nothing means success.
    std::function<std::optional<std::string>(const Call&)> answer;

  private:
    std::optional<std::string> record(Call call) {
        {
            std::lock_guard lock(m_mutex);
            // Stored before the answer is known, so calls that `answer` makes fail are listed too.
            m_calls.push_back(call);
        }
        // Runs with the lock released, so `answer` may itself use calls(), or block without
        // holding up other threads' records.
        return answer ? answer(call) : std::nullopt;
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class FakeBackend final : public shell::Backend {
  public:
    explicit FakeBackend(
        std::shared_ptr<shell::PlatformServices> services = std::make_shared<FakeServices>())
        : m_services(std::move(services)) {}

    std::optional<std::string> initialize(const shell::BackendSettings&) override { return {}; }
    std::unique_ptr<shell::NativeWindow> create_window(shell::WindowRequest request) override {
        return std::make_unique<FakeWindow>(request);
    }
    std::optional<std::string> register_instance() override { return instance_failure; }
    // Runs `launched`, then every queued task, until quit(). Timed tasks wait for the clock
    // (see advance).
    int run(std::function<void()> launched) override {
        launched();
        while (!m_quit) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_tasks.empty() || m_quit; });
                if (m_quit) break;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return 0;
    }
    void quit() override {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_ready.notify_all();
    }
    void post_to_loop(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    // Time passes here only when a test moves the clock on (advance); a task without a delay is
    // queued like any other.
    void post_to_loop_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        if (delay <= std::chrono::milliseconds(0)) return post_to_loop(std::move(task));
        std::lock_guard lock(m_mutex);
        m_timed.emplace(std::pair(m_now + delay, m_timed_asked++), std::move(task));
    }
    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // On the loop's thread: moves the clock on by `span`, running each timed task whose time
    // comes meanwhile at its time, earliest first (and in the order asked, at the same time),
    // those they ask for within the span included.
    void advance(std::chrono::milliseconds span) {
        std::unique_lock lock(m_mutex);
        const auto end = m_now + span;
        while (!m_timed.empty() && m_timed.begin()->first.first <= end) {
            m_now = std::max(m_now, m_timed.begin()->first.first);
            auto task = std::move(m_timed.begin()->second);
            m_timed.erase(m_timed.begin());
            lock.unlock();
            task();
            lock.lock();
        }
        m_now = end;
    }
    std::shared_ptr<shell::PlatformServices> services() override { return m_services; }
    // A test reports the network's return by calling it.
    void watch_network(std::function<void()> reachable) override {
        network_reachable = std::move(reachable);
    }
    std::function<void()> network_reachable;

    std::optional<std::string> application_name() override { return reported_name; }
    void set_delegate(std::unique_ptr<shell::ApplicationDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }
    std::optional<std::string> install_menu(const shell::Menu& menu) override {
        // Returns before recording, so `menus` holds only the menus that were accepted.
        if (menu_failure) return menu_failure;
        menus.push_back(menu);
        return std::nullopt;
    }
    void set_window_list(const std::vector<shell::WindowListEntry>& windows) override {
        window_lists.push_back(windows);
    }
    void show_about(const shell::AboutFacts& facts) override { abouts.push_back(facts); }

    // What the platform reports to the application as a whole.
    shell::ApplicationDelegate& delegate() { return *m_delegate; }

    std::optional<std::string> reported_name = std::string("Quillmark");
    std::optional<std::string> menu_failure;
    // Why this launch could not settle which instance it is; nothing when it could.
    std::optional<std::string> instance_failure;
    std::vector<shell::Menu> menus;
    std::vector<std::vector<shell::WindowListEntry>> window_lists;
    std::vector<shell::AboutFacts> abouts;

  private:
    std::unique_ptr<shell::ApplicationDelegate> m_delegate;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    // Tasks waiting for their time, by time and then by the order they were asked for.
    using TimedKey = std::pair<std::chrono::steady_clock::time_point, uint64_t>;
    std::map<TimedKey, std::function<void()>> m_timed;
    uint64_t m_timed_asked = 0;
    // The clock starts far from zero, as a steady clock does, so that nothing is "long ago".
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1000)};
    bool m_quit = false;
    std::shared_ptr<shell::PlatformServices> m_services;
};

}  // namespace quillmark::testing
