#include "shell/app.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/fatal.hpp"
#include "bridge/scripts.hpp"
#include "pages/local_url.hpp"
#include "shell/builtin_plugins.hpp"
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
    EventPlugin* events = nullptr;
    std::optional<bridge::InvokeKey> invoke_key;
    config::OriginRules origin_rules;
    // Held only for one permission check; commands never run under it.
    std::mutex permission_lock;
    // Data waiting for pages to fetch it, by channel id.
    std::mutex channel_mutex;
    std::map<uint32_t, std::deque<bridge::BridgeResponse>> channels;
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
        callbacks.ipc_request = [weak_state, weak_entry](
                                    bridge::HttpRequest request,
                                    std::function<void(bridge::SchemeResponse)> respond) {
            auto state = weak_state.lock();
            auto entry = weak_entry.lock();
            if (!state || !entry) {
                respond(bridge::failure_response("failed to acquire webview reference"));
                return;
            }
            state->on_ipc_request(entry, std::move(request), std::move(respond));
        };
        callbacks.ipc_message = [weak_state, weak_entry](const std::string& page_url,
                                                         const std::string& text) {
            auto state = weak_state.lock();
            auto entry = weak_entry.lock();
            if (state && entry) state->on_ipc_message(entry, page_url, text);
        };

        // The window is registered before its web view starts loading, so a hook that runs for
        // its first page-load event already finds it.
        {
            std::lock_guard lock(registry_mutex);
            registry.emplace(entry->label, entry);
        }
        entry->native = backend->create_window(
            WindowRequest{definition, pages::local_url(definition.url),
                          page_scripts(definition.label), parent, std::move(callbacks)});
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

    std::vector<std::string> page_scripts(const std::string& label) const {
        bridge::ScriptSettings settings{invoke_key->text(), label, label,
                                        context.config.app.security.freeze_prototype,
                                        context.config.app.security.bridge_pattern};
        std::vector<std::string> scripts = bridge::bridge_scripts(settings);
        for (const auto& plugin : plugins) {
            if (std::string script = plugin->page_script(); !script.empty())
                scripts.push_back(std::move(script));
        }
        return scripts;
    }

    // A request to the bridge scheme, answered by the dispatcher unless it fails to parse.
    void on_ipc_request(const std::shared_ptr<WindowEntry>& entry, bridge::HttpRequest http,
                        std::function<void(bridge::SchemeResponse)> respond) {
        if (http.method == "OPTIONS") return respond(bridge::options_response());
        if (http.method != "POST") return respond(bridge::method_not_allowed_response());
        if (!entry->native)
            return respond(bridge::failure_response("failed to acquire webview reference"));
        bridge::ParsedPost parsed = bridge::parse_post(http);
        if (!parsed.request) return respond(bridge::failure_response(parsed.error));
        dispatch(entry, std::move(*parsed.request),
                 [respond = std::move(respond)](bridge::BridgeResponse response) {
                     respond(bridge::scheme_response(response));
                 });
    }

    void on_ipc_message(const std::shared_ptr<WindowEntry>& entry, const std::string& page_url,
                        const std::string& text) {
        if (!entry->native) return;
        auto url = parse_absolute_url(page_url);
        bridge::ParsedPost parsed = bridge::parse_message(text, url.value_or(Url{}));
        if (!parsed.request) {
            entry->native->evaluate_script("console.error(" + nlohmann::json(parsed.error).dump() +
                                           ")");
            return;
        }
        uint32_t callback = parsed.request->callback, error = parsed.request->error;
        std::weak_ptr<WindowEntry> weak_entry = entry;
        dispatch(entry, std::move(*parsed.request),
                 [weak_entry, callback, error](bridge::BridgeResponse response) {
                     auto entry = weak_entry.lock();
                     if (entry && entry->native)
                         entry->native->evaluate_script(
                             bridge::channel_script(response, callback, error));
                 });
    }

    // The dispatcher: origin, invoke key, permissions, then the plugin or application command.
    // `deliver` runs on the UI thread, at most once.
    void dispatch(const std::shared_ptr<WindowEntry>& entry, bridge::BridgeRequest request,
                  std::function<void(bridge::BridgeResponse)> deliver) {
        config::RequestOrigin origin = config::classify_origin(request.url, origin_rules);
        if (!invoke_key->matches(request.invoke_key)) {
            // Dropped without an answer: the caller is not a page of this launch.
            std::string line = "a bridge request from `" + entry->label +
                               "` carried a wrong invoke key and was dropped\n";
            ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
            (void)ignored;
            return;
        }
        bridge::Decision decision = bridge::decide(context.permissions, permission_lock,
                                                   request.cmd, entry->label, entry->label, origin);
        Responder respond = responder(std::move(deliver));
        switch (decision.kind) {
            case bridge::Decision::Kind::Refused:
                return respond(bridge::BridgeResponse::fail(decision.refusal));
            case bridge::Decision::Kind::Application:
                // This program registers no application commands.
                return respond(bridge::BridgeResponse::fail(bridge::not_found_text(request.cmd)));
            case bridge::Decision::Kind::Channel:
                return respond(fetch_channel_data(request.headers));
            case bridge::Decision::Kind::Plugin:
                break;
        }
        Plugin* plugin = nullptr;
        for (const auto& candidate : plugins) {
            if (candidate->name() == decision.plugin) plugin = candidate.get();
        }
        Invocation call{decision.command,
                        bridge::Arguments(request.body, decision.command),
                        std::move(decision.grants),
                        request.headers,
                        entry->label,
                        entry->label,
                        AppHandle(shared_from_this())};
        bool known = false;
        try {
            known = plugin && plugin->invoke(call, respond);
        } catch (const bridge::CommandError& error) {
            return respond(bridge::BridgeResponse::fail(error.value));
        } catch (const std::exception& error) {
            return respond(bridge::BridgeResponse::fail(error.what()));
        }
        if (!known) respond(bridge::BridgeResponse::fail(bridge::not_found_text(decision.command)));
    }

    bridge::BridgeResponse fetch_channel_data(const bridge::Headers& headers) {
        const std::string* id_text = bridge::find_header(headers, bridge::kChannelIdHeader);
        if (!id_text)
            return bridge::BridgeResponse::fail("missing " + std::string(bridge::kChannelIdHeader) +
                                                " header");
        uint32_t id = 0;
        auto [end, ec] = std::from_chars(id_text->data(), id_text->data() + id_text->size(), id);
        if (ec != std::errc() || end != id_text->data() + id_text->size()) {
            return bridge::BridgeResponse::fail("invalid " + std::string(bridge::kChannelIdHeader) +
                                                " header");
        }
        std::lock_guard lock(channel_mutex);
        auto it = channels.find(id);
        if (it == channels.end() || it->second.empty()) {
            return bridge::BridgeResponse::fail("no data is queued for channel " +
                                                std::to_string(id));
        }
        bridge::BridgeResponse data = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) channels.erase(it);
        return data;
    }

    // Wraps `deliver` so that it runs once, on the UI thread, whichever thread answers.
    Responder responder(std::function<void(bridge::BridgeResponse)> deliver) {
        auto once =
            std::make_shared<std::function<void(bridge::BridgeResponse)>>(std::move(deliver));
        std::weak_ptr<AppState> weak = weak_from_this();
        return [once, weak](bridge::BridgeResponse response) {
            auto state = weak.lock();
            if (!state) return;
            auto run = [once, response = std::move(response)]() mutable {
                if (auto deliver = std::exchange(*once, nullptr)) deliver(std::move(response));
            };
            if (state->on_ui_thread()) {
                run();
            } else {
                state->proxy->post(std::move(run));
            }
        };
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

const std::string& Window::label() const {
    return m_entry->label;
}

bool Window::request_close() const {
    return m_state->proxy->post([state = m_state, entry = m_entry] { state->close_now(entry); });
}

bool Window::show() const {
    return m_state->run_on_ui([state = m_state, entry = m_entry] { state->show_now(entry); });
}

bool Window::set_focus() const {
    return m_state->run_on_ui([state = m_state, entry = m_entry] { state->focus_now(entry); });
}

void Window::evaluate_script(const std::string& script) const {
    if (m_entry->native) m_entry->native->evaluate_script(script);
}

std::optional<WindowInfo> Window::info() const {
    if (!m_entry->native) return std::nullopt;
    return m_entry->native->info();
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

const config::Context& AppHandle::context() const {
    return m_state->context;
}

bool AppHandle::post(std::function<void()> task) const {
    return m_state->proxy->post(std::move(task));
}

void AppHandle::exit(int code) const {
    m_state->run_on_ui([state = m_state, code] { state->exit_now(code); });
}

std::vector<Window> AppHandle::windows() const {
    std::vector<std::shared_ptr<WindowEntry>> entries;
    {
        std::lock_guard lock(m_state->registry_mutex);
        for (const auto& [label, entry] : m_state->registry) entries.push_back(entry);
    }
    std::vector<Window> out;
    for (auto& entry : entries) out.push_back(m_state->window_of(std::move(entry)));
    return out;
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const {
    if (m_state->events) m_state->events->emit(*this, event, payload, std::nullopt);
}

void AppHandle::emit_to(const std::string& target, const std::string& event,
                        const nlohmann::json& payload) const {
    if (m_state->events) m_state->events->emit(*this, event, payload, target);
}

const std::string& AppHandle::invoke_key() const {
    return m_state->invoke_key->text();
}

void AppHandle::queue_channel_data(uint32_t channel, bridge::BridgeResponse data) const {
    std::lock_guard lock(m_state->channel_mutex);
    m_state->channels[channel].push_back(std::move(data));
}

// WebView

WebView::WebView(std::shared_ptr<AppState> state, std::shared_ptr<WindowEntry> entry)
    : m_state(std::move(state)), m_entry(std::move(entry)) {}

const std::string& WebView::label() const {
    return m_entry->label;
}

Window WebView::window() const {
    return Window(m_state, m_entry);
}

AppHandle WebView::app_handle() const {
    return AppHandle(m_state);
}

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

AppHandle App::handle() const {
    return AppHandle(m_state);
}

int App::run() {
    m_backend->run([this] {
        if (auto error = m_state->create_windows()) {
            fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        }
        if (auto setup = std::exchange(m_state->setup, nullptr)) {
            if (auto error = setup(*this))
                fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        }
    });
    m_state->proxy->close();
    RunEvent event{RunEvent::Kind::Exit, m_state->exit_code};
    if (m_state->run_event) m_state->run_event(handle(), event);
    return m_state->exit_code;
}

// Builder

Builder Builder::defaults() {
    return Builder(make_default_backend());
}

Builder::Builder(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {
    // Made before any window exists, once per launch; without it no page could be trusted.
    std::string error;
    m_invoke_key = bridge::InvokeKey::generate(error);
    if (!m_invoke_key) fatal(kStartupFailureStatus, "failed to create the invoke key: " + error);
}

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
    state->invoke_key = std::move(m_invoke_key);
    state->origin_rules.local_scheme = std::string(pages::kLocalScheme);
    if (const auto* url = std::get_if<Url>(&state->context.config.build.frontend))
        state->origin_rules.application_url = *url;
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
    std::vector<std::unique_ptr<Plugin>> plugins = builtin_plugins(state->events);
    for (auto& plugin : m_plugins) plugins.push_back(std::move(plugin));
    m_plugins = std::move(plugins);
    for (auto& plugin : m_plugins) {
        if (auto error = plugin->initialize(handle)) {
            return {nullptr,
                    "failed to initialise plugin `" + std::string(plugin->name()) + "`: " + *error};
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
