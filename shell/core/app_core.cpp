#include "shell/core/app_core.hpp"

#include <algorithm>
#include <functional>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/url.hpp"
#include "bridge/scripts.hpp"
#include "pages/local_page.hpp"
#include "shell/core/builtin_plugins.hpp"
#include "shell/core/shell_delegates.hpp"
#include "shell/core/start_url.hpp"
#include "shell/window_state/window_state.hpp"

namespace quillmark::shell {
namespace {

// The shell's own plugins first, then the application's.
std::vector<std::unique_ptr<Plugin>> all_plugins(EventHub& events,
                                                 std::vector<std::unique_ptr<Plugin>> application) {
    std::vector<std::unique_ptr<Plugin>> plugins = builtin_plugins(events);
    for (auto& plugin : application) plugins.push_back(std::move(plugin));
    return plugins;
}

bridge::OriginRules origin_rules(const config::Context& context) {
    bridge::OriginRules rules;
    rules.local_scheme = std::string(pages::kLocalScheme);
    if (const auto* url = std::get_if<Url>(&context.config.build.frontend))
        rules.application_url = *url;
    return rules;
}

std::string label_taken(const std::string& label) {
    return "a window with label `" + label + "` already exists";
}

// Why `definition` cannot be made a window beside those for which `exists` holds, in the order
// a user fixes them: the label's form, the parent, then a label already taken.
std::optional<std::string> window_fault(const config::WindowDefinition& definition,
                                        const std::function<bool(const std::string&)>& exists) {
    if (!config::is_valid_label(definition.label)) return std::string(config::kInvalidLabelMessage);
    if (definition.parent && !exists(*definition.parent)) return std::string("window not found");
    if (exists(definition.label)) return label_taken(definition.label);
    return std::nullopt;
}

}  // namespace

AppCore::AppCore(config::Context context, bridge::InvokeKey invoke_key, Hooks hooks,
                 Backend& backend, std::vector<std::unique_ptr<Plugin>> plugins)
    : m_context(std::move(context)),
      m_hooks(std::move(hooks)),
      m_backend(&backend),
      m_services(backend.services()),
      m_ui(std::this_thread::get_id(),
           std::make_shared<EventLoopProxy>([&backend](std::weak_ptr<EventLoopProxy> proxy) {
               backend.post_to_loop([proxy] {
                   if (auto live = proxy.lock()) live->drain();
               });
           })),
      m_plugins(all_plugins(m_events, std::move(plugins))) {
    m_router = std::make_unique<BridgeRouter>(
        bridge::Access::Settings{m_context.permissions, origin_rules(m_context),
                                 std::move(invoke_key)},
        m_plugins, m_ui, [this] { return handle(); }, write_to_standard_error);
}

AppCore::~AppCore() = default;

// The menu is made once, before any window exists, and stays installed until the end.
std::optional<std::string> AppCore::install_menu() {
    if (!m_backend) return std::string("the application is shutting down");
    m_backend->set_delegate(make_application_delegate(weak_from_this()));
    return m_backend->install_menu(
        default_menu(m_context.package.name, m_backend->application_name()));
}

std::optional<std::string> AppCore::initialize_plugins() {
    return m_plugins.initialize(handle());
}

// A configuration that cannot be set up fails before its first window exists: a window made
// and torn down again would have started a web process for nothing, and it could outlive the
// report on the same standard error. The checks are create_window's own.
std::optional<std::string> AppCore::check_windows() const {
    std::vector<std::string> labels;
    auto exists = [&](const std::string& label) {
        return m_windows.find(label) ||
               std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    for (const auto& definition : m_context.config.app.windows) {
        if (!definition.create) continue;
        if (auto fault = window_fault(definition, exists)) return fault;
        labels.push_back(definition.label);
    }
    return std::nullopt;
}

std::optional<std::string> AppCore::create_windows() {
    if (auto error = check_windows()) return error;
    for (const auto& definition : m_context.config.app.windows) {
        if (!definition.create) continue;
        if (auto error = create_window(definition)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> AppCore::create_window(const config::WindowDefinition& definition) {
    if (!m_backend) return std::string("the application is shutting down");
    auto live = [&](const std::string& label) {
        auto found = m_windows.find(label);
        return found && found->native;
    };
    if (auto fault = window_fault(definition, live)) return fault;
    NativeWindow* parent =
        definition.parent ? m_windows.find(*definition.parent)->native.get() : nullptr;
    auto entry = std::make_shared<WindowEntry>();
    entry->label = definition.label;
    entry->title = definition.title;
    entry->order = ++m_windows_created;
    entry->zoomable = definition.zoom_hotkeys_enabled;
    // The window is registered before its web view starts loading, so a hook that runs for its
    // first page-load event already finds it.
    if (!m_windows.add(entry)) return label_taken(definition.label);
    entry->native = m_backend->create_window(
        WindowRequest{definition, start_url(definition.url), page_scripts(definition.label), parent,
                      make_window_delegate(weak_from_this(), entry),
                      bridge::channel_relay_script(m_router->invoke_key().text())});
    if (!entry->native) {
        m_windows.remove(entry);
        return std::string("failed to create window");
    }
    update_window_list();
    return std::nullopt;
}

std::vector<std::string> AppCore::page_scripts(const std::string& label) const {
    bridge::ScriptSettings settings{m_router->invoke_key().text(), label, label,
                                    m_context.config.app.security.freeze_prototype,
                                    m_context.config.app.security.bridge_pattern};
    std::vector<std::string> scripts = bridge::bridge_scripts(settings);
    for (std::string& script : m_plugins.page_scripts()) scripts.push_back(std::move(script));
    return scripts;
}

// The close path shared by close requests, close buttons and the "Close Window" command: the
// application and the window's page hear of it, and only a page that listens for it can keep
// the window open (no page of this program is granted the command to listen).
void AppCore::close_window(const std::shared_ptr<WindowEntry>& entry) {
    if (!entry->native) return;
    RunEvent event{RunEvent::Kind::CloseRequested, 0, false, entry->label};
    if (m_hooks.run_event) m_hooks.run_event(handle(), event);
    const std::string name(kCloseRequestedEvent);
    m_events.emit(name, nullptr, entry->label);
    if (m_events.has_listener(name, entry->label)) return;
    // A callback or a listener may have closed it meanwhile.
    if (!entry->native) return;
    bool empty = m_windows.remove(entry);
    // The close may come from a signal of the window itself, so the native object is released
    // on a later turn of the loop rather than under its own callback.
    std::shared_ptr<NativeWindow> native = std::move(entry->native);
    native->destroy();
    m_resources.drop(entry->label);
    m_events.forget(entry->label);
    if (m_backend) m_backend->post_to_loop([native] {});
    update_window_list();
    if (empty) request_exit(0);
}

void AppCore::show_window(const std::shared_ptr<WindowEntry>& entry) {
    if (!entry->native) return;
    entry->native->show();
    update_window_list();
}

void AppCore::focus_window(const std::shared_ptr<WindowEntry>& entry) {
    if (entry->native && entry->native->is_visible() && !entry->native->is_minimized())
        entry->native->focus();
}

void AppCore::present_window(const std::shared_ptr<WindowEntry>& entry) {
    if (entry->native) entry->native->present();
}

void AppCore::menu_action(MenuAction action) {
    switch (action) {
        case MenuAction::About:
            if (m_backend) m_backend->show_about(about_facts(m_context));
            break;
        case MenuAction::Hide:
            hide_application();
            break;
        case MenuAction::Quit:
            // The termination of the system's Quit: no exit request, so nothing can refuse it.
            exit_now(0);
            break;
        default:
            break;  // a window's action with no window to act on
    }
}

// A window's items act on it only as far as its definition lets them: a window that cannot be
// minimised, maximised or resized stays as it is, and one whose definition leaves the zoom keys
// off (the splash window) is never zoomed.
void AppCore::window_menu_action(const std::shared_ptr<WindowEntry>& entry, MenuAction action) {
    if (!acts_on_window(action)) {
        menu_action(action);
        return;
    }
    if (!entry->native) return;
    NativeWindow& native = *entry->native;
    if (auto command = edit_command(action)) {
        native.edit(*command);
        return;
    }
    switch (action) {
        case MenuAction::CloseWindow:
            close_window(entry);
            break;
        case MenuAction::Minimize:
            if (native.info().minimizable) native.minimize();
            break;
        case MenuAction::ToggleMaximize:
            if (native.info().maximizable) native.toggle_maximized();
            break;
        case MenuAction::ToggleFullScreen:
            if (native.info().resizable) native.toggle_fullscreen();
            break;
        case MenuAction::ZoomIn:
            if (entry->zoomable) native.set_zoom(zoom_in(native.info().zoom));
            break;
        case MenuAction::ZoomOut:
            if (entry->zoomable) native.set_zoom(zoom_out(native.info().zoom));
            break;
        case MenuAction::ActualSize:
            if (entry->zoomable) native.set_zoom(kActualSize);
            break;
        default:
            break;
    }
}

void AppCore::hide_application() {
    for (const auto& entry : m_windows.entries()) {
        if (entry->native && entry->native->is_visible()) entry->native->minimize();
    }
}

void AppCore::reopen() {
    RunEvent event{RunEvent::Kind::Reopen};
    for (const auto& entry : m_windows.entries()) {
        if (entry->native && entry->native->is_visible()) event.has_visible_windows = true;
    }
    if (m_hooks.run_event) m_hooks.run_event(handle(), event);
}

void AppCore::update_window_list() {
    if (!m_backend) return;
    auto entries = m_windows.entries();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a->order < b->order; });
    std::vector<WindowListEntry> list;
    for (const auto& entry : entries) {
        if (entry->native && entry->native->is_visible())
            list.push_back({entry->label, literal_menu_text(entry->title)});
    }
    if (list == m_window_list) return;
    m_window_list = list;
    m_backend->set_window_list(list);
}

void AppCore::page_loaded(const std::shared_ptr<WindowEntry>& entry, const PageLoadEvent& event) {
    // A new document has none of the old one's listeners: were they kept, a page that listened
    // for close-requested and then went elsewhere would leave a window that cannot be closed.
    if (event.kind == PageLoadEvent::Kind::Started) m_events.forget(entry->label);
    if (event.kind == PageLoadEvent::Kind::Finished) entry->offline.loaded();
    if (!m_hooks.page_load) return;
    WebView web_view(shared_from_this(), entry);
    m_hooks.page_load(web_view, event);
}

void AppCore::report_drag(const std::shared_ptr<WindowEntry>& entry, DragEvent event) {
    // The toolkit's drag callback returns first: a listener may do anything, close the window
    // included.
    m_ui.post([core = weak_from_this(), label = entry->label, event = std::move(event)] {
        if (auto live = core.lock())
            live->events().emit(drag_event_name(event.kind), drag_payload(event), label);
    });
}

void AppCore::reload_after(std::weak_ptr<WindowEntry> weak_entry, std::chrono::milliseconds delay) {
    if (!m_backend) return;
    m_backend->post_to_loop_after(delay, [core = weak_from_this(), weak_entry] {
        auto live = core.lock();
        if (!live) return;
        auto entry = weak_entry.lock();
        if (!entry || live->windows().find(entry->label) != entry) {
            log::error("failed to get window");
            return;
        }
        if (!entry->native) {
            log::error("failed to find webview");
            return;
        }
        entry->native->reload();
        log::debug("webview reloaded");
    });
}

void AppCore::request_exit(int code) {
    RunEvent event{RunEvent::Kind::ExitRequested, code};
    if (m_hooks.run_event) m_hooks.run_event(handle(), event);
    if (event.exit_prevented) return;
    exit_now(code);
}

void AppCore::exit_now(int code) {
    m_exit_code = code;
    if (m_backend) m_backend->quit();
}

void AppCore::report_exit() {
    RunEvent event{RunEvent::Kind::Exit, m_exit_code};
    if (m_hooks.run_event) m_hooks.run_event(handle(), event);
}

void AppCore::detach() {
    // Handles held by other threads may outlive the application: they find no windows and no
    // loop, and never reach the backend, which goes with the application.
    m_ui.proxy().close();
    for (auto& entry : m_windows.take_all()) {
        if (entry->native) entry->native->destroy();
        entry->native.reset();
    }
    m_backend = nullptr;
}

}  // namespace quillmark::shell
