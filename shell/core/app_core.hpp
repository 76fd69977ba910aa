#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bridge/invoke_key.hpp"
#include "config/context.hpp"
#include "shell/core/backend.hpp"
#include "shell/core/bridge_router.hpp"
#include "shell/core/event_hub.hpp"
#include "shell/core/hooks.hpp"
#include "shell/core/plugin_host.hpp"
#include "shell/core/resource_table.hpp"
#include "shell/core/task_pool.hpp"
#include "shell/core/ui_thread.hpp"
#include "shell/core/window_registry.hpp"
#include "shell/offline/offline_recovery.hpp"

namespace quillmark::shell {

// The running application behind every handle: the windows and the rules for creating and
// ending them, the exit rule, and the parts that serve pages. Shared by the handles; the
// backend it drives lives in App and is detached before it goes.
class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    struct Hooks {
        PageLoadHook page_load;
        SetupHook setup;
        RunEventCallback run_event;
    };

    AppCore(config::Context context, bridge::InvokeKey invoke_key, Hooks hooks, Backend& backend,
            std::vector<std::unique_ptr<Plugin>> plugins);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    const config::Context& context() const { return m_context; }
    const UiThread& ui() const { return m_ui; }
    WindowRegistry& windows() { return m_windows; }
    EventHub& events() { return m_events; }
    PluginHost& plugins() { return m_plugins; }
    BridgeRouter& router() { return *m_router; }
    const std::shared_ptr<PlatformServices>& services() const { return m_services; }
    ResourceTable& resources() { return m_resources; }
    TaskPool& tasks() { return m_tasks; }
    AppHandle handle() { return AppHandle(shared_from_this()); }

    // Installs the shell's default application menu; gives the reason when the platform cannot.
    std::optional<std::string> install_menu();
    std::optional<std::string> initialize_plugins();
    // The window set-up pass: every definition with `create` set, in list order. Gives the
    // first failure's text.
    std::optional<std::string> create_windows();
    // The set-up pass's checks on every definition at once, before any window exists.
    std::optional<std::string> check_windows() const;
    std::optional<std::string> create_window(const config::WindowDefinition& definition);
    // Takes the set-up hook; it runs once.
    SetupHook take_setup() { return std::exchange(m_hooks.setup, nullptr); }

    // Window messages, carried out on the UI thread.
    void close_window(const std::shared_ptr<WindowEntry>& entry);
    void show_window(const std::shared_ptr<WindowEntry>& entry);
    void focus_window(const std::shared_ptr<WindowEntry>& entry);
    void present_window(const std::shared_ptr<WindowEntry>& entry);
    void page_loaded(const std::shared_ptr<WindowEntry>& entry, const PageLoadEvent& event);
    // The pages that could not be reached, tried again.
    OfflineRecovery& offline() { return m_offline; }
    // Reports a drag to the window's page on a later turn of the loop.
    void report_drag(const std::shared_ptr<WindowEntry>& entry, DragEvent event);
    // Loads the window's page again once `delay` has passed, if the window is still there.
    void reload_after(std::weak_ptr<WindowEntry> entry, std::chrono::milliseconds delay);
    // The backend the application drives; null once it is detached. UI thread only.
    Backend* backend() const { return m_backend; }
    // The time the delays of reloads and retries pass in: the backend's.
    std::chrono::steady_clock::time_point now() const {
        return m_backend ? m_backend->now() : std::chrono::steady_clock::now();
    }

    // The menu's items, on the UI thread: an action on the application, or on a window.
    void menu_action(MenuAction action);
    void window_menu_action(const std::shared_ptr<WindowEntry>& entry, MenuAction action);
    // Every shown window minimised; the application keeps running.
    void hide_application();
    // The desktop activated the running application again.
    void reopen();

    // The last window is gone: run callbacks may keep the loop running.
    void request_exit(int code);
    void exit_now(int code);
    int exit_code() const { return m_exit_code; }
    void report_exit();

    // The application is going: no window or loop is reached from here on.
    void detach();

  private:
    // Commands that block are few and short; more waiting than this is a page flooding us.
    static constexpr size_t kWorkerThreads = 2;
    static constexpr size_t kWaitingTaskLimit = 64;

    std::vector<std::string> page_scripts(const std::string& label) const;
    // Tells the platform which windows the windows menu lists: the shown ones, in the order
    // they were created.
    void update_window_list();

    config::Context m_context;
    Hooks m_hooks;
    Backend* m_backend;  // UI thread only; null once detached
    std::shared_ptr<PlatformServices> m_services;
    UiThread m_ui;
    WindowRegistry m_windows;
    EventHub m_events{m_windows};
    ResourceTable m_resources;
    PluginHost m_plugins;
    std::unique_ptr<BridgeRouter> m_router;
    OfflineRecovery m_offline{*this};
    // Goes before the parts above it: no waiting task starts once they begin to go.
    TaskPool m_tasks{kWorkerThreads, kWaitingTaskLimit};
    int m_exit_code = 0;
    uint64_t m_windows_created = 0;
    std::vector<WindowListEntry> m_window_list;
};

}  // namespace quillmark::shell
