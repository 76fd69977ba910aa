#include "shell/app.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "base/fatal.hpp"
#include "pages/local_url.hpp"
#include "shell/event_loop_proxy.hpp"

namespace quillmark::shell {

struct WindowEntry {
    std::string label;
    // Owned and touched on the UI thread only; reset when the window is destroyed.
    std::unique_ptr<NativeWindow> native;
};

struct AppState : std::enable_shared_from_this<AppState> {
    config::Context context;
    std::thread::id ui_thread;
    std::shared_ptr<EventLoopProxy> proxy;
    Backend* backend = nullptr;  // UI thread only; null once the application is torn down
    std::vector<std::unique_ptr<Plugin>> plugins;
    PageLoadHook page_load;
    SetupHook setup;
    RunEventCallback run_event;
    int exit_code = 0;

    mutable std::mutex registry_mutex;
    std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> registry;

    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

    std::shared_ptr<WindowEntry> find(std::string_view label) const {
        std::lock_guard lock(registry_mutex);
        auto it = registry.find(label);
        return it == registry.end() ? nullptr : it->second;
    }

    Window window_of(std::shared_ptr<WindowEntry> entry) {
        return Window(shared_from_this(), std::move(entry));
    }

    // The window set-up pass: every definition with `create` set, in list order. Gives the
    // first failure's text.
    std::optional<std::string> create_windows() {
        for (const auto& definition : context.config.app.windows) {
            if (!definition.create) continue;
            if (auto error = create_window(definition)) return error;
        }
        return std::nullopt;
    }

    std::optional<std::string> create_window(const config::WindowDefinition& definition) {
        if (!config::is_valid_label(definition.label)) {
            return std::string(config::kInvalidLabelMessage);
        }
        if (find(definition.label)) {
            return "a window with label `" + definition.label + "` already exists";
        }
        NativeWindow* parent = nullptr;
        if (definition.parent) {
            auto parent_entry = find(*definition.parent);
            if (!parent_entry || !parent_entry->native) return std::string("window not found");
            parent = parent_entry->native.get();
        }

        auto entry = std::make_shared<WindowEntry>();
        entry->label = definition.label;
        std::weak_ptr<AppState> weak_state = weak_from_this();
        std::weak_ptr<WindowEntry> weak_entry = entry;
        NativeWindowCallbacks callbacks;
        callbacks.close_requested = [weak_state, weak_entry] {
            auto state = weak_state.lock();
            auto entry = weak_entry.lock();
            if (state && entry) state->close_now(entry);
        };
        callbacks.page_load = [weak_state, weak_entry](const PageLoadEvent& event) {
            auto state = weak_state.lock();
            auto entry = weak_entry.lock();
            if (!state || !entry || !state->page_load) return;
            WebView web_view(state, entry);
            state->page_load(web_view, event);
        };

        // The window is registered before its web view starts loading, so a hook that runs for
        // its first page-load event already finds it.
        {
            std::lock_guard lock(registry_mutex);
            registry.emplace(entry->label, entry);
        }
        entry->native = backend->create_window(
            WindowRequest{definition, pages::local_url(definition.url), parent, std::move(callbacks)});
        if (!entry->native) {
            std::lock_guard lock(registry_mutex);
            registry.erase(entry->label);
            return std::string("failed to create window");
        }
        return std::nullopt;
    }

    // The close path shared by close requests, close buttons and the "Close Window" command.
    // Nothing in this program can veto it: pages get no command to listen for close requests.
    void close_now(const std::shared_ptr<WindowEntry>& entry) {
        if (!entry->native) return;
        destroy(entry);
    }

    void destroy(const std::shared_ptr<WindowEntry>& entry) {
        bool empty;
        {
            std::lock_guard lock(registry_mutex);
            auto it = registry.find(entry->label);
            if (it != registry.end() && it->second == entry) registry.erase(it);
            empty = registry.empty();
        }
        // The close may come from a signal of the window itself, so the native object is
        // released on a later turn of the loop rather than under its own callback.
        std::shared_ptr<NativeWindow> native = std::move(entry->native);
        native->destroy();
        if (backend) backend->wake([native] {});
        if (empty) request_exit(0);
    }

    void request_exit(int code) {
        RunEvent event{RunEvent::Kind::ExitRequested, code};
        if (run_event) run_event(AppHandle(shared_from_this()), event);
        if (event.exit_prevented) return;
        exit_now(code);
    }

    void exit_now(int code) {
        exit_code = code;
        if (backend) backend->quit();
    }

    void show_now(const std::shared_ptr<WindowEntry>& entry) {
        if (entry->native) entry->native->show();
    }

    void focus_now(const std::shared_ptr<WindowEntry>& entry) {
        if (entry->native && entry->native->is_visible() && !entry->native->is_minimized()) {
            entry->native->focus();
        }
    }

    // Runs `action` at once on the UI thread, queues it from any other thread.
    bool run_on_ui(std::function<void()> action) {
        if (on_ui_thread()) {
            action();
            return true;
        }
        return proxy->post(std::move(action));
    }
};

// Window

Window::Window(std::shared_ptr<AppState> state, std::shared_ptr<WindowEntry> entry)
    : m_state(std::move(state)), m_entry(std::move(entry)) {}

const std::string& Window::label() const { return m_entry->label; }

bool Window::request_close() const {
    return m_state->proxy->post([state = m_state, entry = m_entry] { state->close_now(entry); });
}

bool Window::show() const {
    return m_state->run_on_ui([state = m_state, entry = m_entry] { state->show_now(entry); });
}

bool Window::set_focus() const {
    return m_state->run_on_ui([state = m_state, entry = m_entry] { state->focus_now(entry); });
}

void* Window::native_window() const {
    return m_entry->native ? m_entry->native->native_window() : nullptr;
}

void* Window::native_web_view() const {
    return m_entry->native ? m_entry->native->native_web_view() : nullptr;
}

// AppHandle

AppHandle::AppHandle(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
    auto entry = m_state->find(label);
    if (!entry) return std::nullopt;
    return m_state->window_of(std::move(entry));
}

std::vector<std::string> AppHandle::window_labels() const {
    std::lock_guard lock(m_state->registry_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, entry] : m_state->registry) labels.push_back(label);
    return labels;
}

const config::Context& AppHandle::context() const { return m_state->context; }

bool AppHandle::post(std::function<void()> task) const { return m_state->proxy->post(std::move(task)); }

void AppHandle::exit(int code) const {
    m_state->run_on_ui([state = m_state, code] { state->exit_now(code); });
}

// WebView

WebView::WebView(std::shared_ptr<AppState> state, std::shared_ptr<WindowEntry> entry)
    : m_state(std::move(state)), m_entry(std::move(entry)) {}

const std::string& WebView::label() const { return m_entry->label; }

Window WebView::window() const { return Window(m_state, m_entry); }

AppHandle WebView::app_handle() const { return AppHandle(m_state); }

// App

App::App(std::shared_ptr<AppState> state, std::unique_ptr<Backend> backend)
    : m_state(std::move(state)), m_backend(std::move(backend)) {}

App::~App() {
    // Handles held by other threads may outlive the application: they find no windows and no
    // loop, and never reach the backend, which goes with the application.
    m_state->proxy->close();
    std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> windows;
    {
        std::lock_guard lock(m_state->registry_mutex);
        windows.swap(m_state->registry);
    }
    for (auto& [label, entry] : windows) {
        if (entry->native) entry->native->destroy();
        entry->native.reset();
    }
    m_state->backend = nullptr;
}

AppHandle App::handle() const { return AppHandle(m_state); }

int App::run() {
    m_backend->run([this] {
        if (auto error = m_state->create_windows()) {
            fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        }
        if (auto setup = std::exchange(m_state->setup, nullptr)) {
            if (auto error = setup(*this)) fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        }
    });
    m_state->proxy->close();
    RunEvent event{RunEvent::Kind::Exit, m_state->exit_code};
    if (m_state->run_event) m_state->run_event(handle(), event);
    return m_state->exit_code;
}

// Builder

Builder Builder::defaults() { return Builder(make_default_backend()); }

Builder::Builder(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
    m_page_load = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_run_event(RunEventCallback callback) {
    m_run_event = std::move(callback);
    return *this;
}

Builder::Built Builder::build(config::Context context) {
    if (!m_backend) return {nullptr, "the builder has already been used"};
    auto state = std::make_shared<AppState>();
    state->context = std::move(context);
    state->ui_thread = std::this_thread::get_id();
    state->page_load = std::move(m_page_load);
    state->setup = std::move(m_setup);
    state->run_event = std::move(m_run_event);
    if (auto error = m_backend->initialize(state->context)) return {nullptr, *error};

    Backend* backend = m_backend.get();
    state->proxy = std::make_shared<EventLoopProxy>([backend](std::weak_ptr<EventLoopProxy> proxy) {
        backend->wake([proxy] {
            if (auto live = proxy.lock()) live->drain();
        });
    });
    state->backend = backend;

    std::unique_ptr<App> app(new App(state, std::move(m_backend)));
    AppHandle handle = app->handle();
    for (auto& plugin : m_plugins) {
        if (auto error = plugin->initialize(handle)) {
            return {nullptr, "failed to initialise plugin `" + std::string(plugin->name()) + "`: " + *error};
        }
    }
    state->plugins = std::move(m_plugins);
    return {std::move(app), {}};
}

std::string Builder::run(config::Context context) {
    auto built = build(std::move(context));
    if (!built.app) return built.error;
    int status = built.app->run();
    built.app.reset();
    std::exit(status);
}

}  // namespace quillmark::shell
