// The handles' calls, carried out on the core. The handles are declared apart (app_handle.hpp)
// so that plugins and hooks see them and never the core.
#include "bridge/scripts.hpp"
#include "shell/core/app_core.hpp"
#include "shell/core/app_handle.hpp"

namespace quillmark::shell {

// Window

Window::Window(std::shared_ptr<AppCore> core, std::shared_ptr<WindowEntry> entry)
    : m_core(std::move(core)), m_entry(std::move(entry)) {}

// The label is read from the shared entry rather than the registry, so it stays readable after the
// window has closed.
const std::string& Window::label() const {
    return m_entry->label;
}

// The task holds its own copies of the core and the entry, so both are still alive when it runs,
// even if this handle has gone by then. If the window closes first, close_window finds no native
// object and returns.
bool Window::request_close() const {
    return m_core->ui().post([core = m_core, entry = m_entry] { core->close_window(entry); });
}

bool Window::show() const {
    return m_core->ui().run([core = m_core, entry = m_entry] { core->show_window(entry); });
}

// True means the event loop took the call, not that the focus moved: focus_window skips a hidden
// or minimised window without reporting it.
bool Window::set_focus() const {
    return m_core->ui().run([core = m_core, entry = m_entry] { core->focus_window(entry); });
}

bool Window::present() const {
    return m_core->ui().run([core = m_core, entry = m_entry] { core->present_window(entry); });
}

// Unlike show(), this does not pass through the UI thread's queue. It reads `native` directly, and
// close_window and detach clear that pointer on the UI thread, so a call from another thread would
// race with them.
void Window::evaluate_script(const std::string& script) const {
    if (m_entry->native) m_entry->native->evaluate_script(script);
}

void Window::reload() const {
    if (m_entry->native) m_entry->native->reload();
}

void Window::set_zoom(double level) const {
    if (m_entry->native) m_entry->native->set_zoom(level);
}

void Window::set_accessible_name(const std::string& name) const {
    if (m_entry->native) m_entry->native->set_accessible_name(name);
}

std::optional<WindowInfo> Window::info() const {
    if (!m_entry->native) return std::nullopt;
    return m_entry->native->info();
}

// Null once close_window or detach has taken the native object, even though this handle still
// keeps the entry alive.
void* Window::native_window() const {
    return m_entry->native ? m_entry->native->native_window() : nullptr;
}

void* Window::native_web_view() const {
    return m_entry->native ? m_entry->native->native_web_view() : nullptr;
}

// AppHandle

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
    auto entry = m_core->windows().find(label);
    if (!entry) return std::nullopt;
    return Window(m_core, std::move(entry));
}

std::vector<std::string> AppHandle::window_labels() const {
    return m_core->windows().labels();
}

std::vector<Window> AppHandle::windows() const {
    std::vector<Window> out;
    for (auto& entry : m_core->windows().entries()) out.emplace_back(m_core, std::move(entry));
    return out;
}

// The reference points into the core, so it is valid only while something still holds the core.
const config::Context& AppHandle::context() const {
    return m_core->context();
}

bool AppHandle::post(std::function<void()> task) const {
    return m_core->ui().post(std::move(task));
}

// Goes straight to exit_now, so the run callback gets no ExitRequested event and cannot prevent
// the exit. App::run returns `code` only when the platform's own status is 0.
void AppHandle::exit(int code) const {
    m_core->ui().run([core = m_core, code] { core->exit_now(code); });
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const {
    m_core->events().emit(event, payload);
}

void AppHandle::emit_to(const std::string& target, const std::string& event,
                        const nlohmann::json& payload) const {
    m_core->events().emit(event, payload, target);
}

const std::string& AppHandle::invoke_key() const {
    return m_core->router().invoke_key().text();
}

void AppHandle::queue_channel_data(uint32_t channel, bridge::BridgeResponse data) const {
    m_core->router().channels().push(channel, std::move(data));
}

void AppHandle::send_channel_data(const std::string& webview, uint32_t channel,
                                  bridge::BridgeResponse data) const {
    // The data is queued before the script is posted, because the script names it by the index
    // that push gives back.
    uint64_t index = m_core->router().channels().push(channel, std::move(data));
    m_core->ui().run([core = m_core, webview, channel, index] {
        // The window is looked up by label when the task runs, so one closed meanwhile is skipped.
        // The check on `native` matters too: create_window registers an entry before its native
        // window exists.
        if (auto entry = core->windows().find(webview); entry && entry->native) {
            entry->native->evaluate_script(bridge::channel_data_script(channel, index));
        }
    });
}

ResourceTable& AppHandle::resources() const {
    return m_core->resources();
}

// The core keeps its own share of the services, which detach leaves in place.
std::shared_ptr<PlatformServices> AppHandle::services() const {
    return m_core->services();
}

bool AppHandle::run_task(std::function<void()> task) const {
    return m_core->tasks().submit(std::move(task));
}

// WebView

WebView::WebView(std::shared_ptr<AppCore> core, std::shared_ptr<WindowEntry> entry)
    : m_core(std::move(core)), m_entry(std::move(entry)) {}

const std::string& WebView::label() const {
    return m_entry->label;
}

Window WebView::window() const {
    return Window(m_core, m_entry);
}

AppHandle WebView::app_handle() const {
    return AppHandle(m_core);
}

}  // namespace quillmark::shell
