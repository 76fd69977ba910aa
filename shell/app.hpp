#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/response.hpp"
#include "config/context.hpp"
#include "shell/backend.hpp"
#include "shell/events.hpp"

namespace quillmark::shell {

struct AppState;
struct WindowEntry;

// A window and its web view, named by label. The handle is cheap to copy and may travel to any
// thread; the window itself is only touched on the UI thread. A handle to a destroyed window
// stays valid and does nothing.
class Window {
  public:
    const std::string& label() const;

    // Always queued to the event loop, even from the UI thread, so the close happens on a later
    // turn of the loop. False only when the event loop no longer exists.
    bool request_close() const;
    // Carried out before returning on the UI thread, queued from any other thread. False only
    // when the event loop no longer exists.
    bool show() const;
    // Brings a visible, unminimised window to the front and activates the application; does
    // nothing for a hidden or minimised window. Runs like show().
    bool set_focus() const;

    // Runs `script` in the web view's page, UI thread only; nothing once the window is gone.
    void evaluate_script(const std::string& script) const;
    // What the window reports of itself, UI thread only; nothing once the window is gone.
    std::optional<WindowInfo> info() const;

    // The toolkit's window and web view (GtkWindow* and WebKitWebView* here); UI thread only,
    // null once the window is destroyed.
    void* native_window() const;
    void* native_web_view() const;

  private:
    friend struct AppState;
    friend class WebView;
    Window(std::shared_ptr<AppState> state, std::shared_ptr<WindowEntry> entry);

    std::shared_ptr<AppState> m_state;
    std::shared_ptr<WindowEntry> m_entry;
};

// A cheap, clonable, thread-safe reference to the running application.
class AppHandle {
  public:
    // From any thread; the registry lock is held only for the lookup.
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    const config::Context& context() const;
    // Runs `task` on the UI thread, in order with every other queued message.
    bool post(std::function<void()> task) const;
    // Ends the event loop with `code`, from any thread; no exit request is issued.
    void exit(int code) const;
    // Every live window, in label order.
    std::vector<Window> windows() const;
    // Emits an event to the listeners that pages registered through the event plugin: to all of
    // them, or only to those of the web view labelled `target`. UI thread only.
    void emit(const std::string& event, const nlohmann::json& payload) const;
    void emit_to(const std::string& target, const std::string& event,
                 const nlohmann::json& payload) const;
    const std::string& invoke_key() const;
    // Queues data for a page to fetch with the channel-data command, from any thread.
    void queue_channel_data(uint32_t channel, bridge::BridgeResponse data) const;

  private:
    friend class App;
    friend class WebView;
    friend struct AppState;
    explicit AppHandle(std::shared_ptr<AppState> state);

    std::shared_ptr<AppState> m_state;
};

// The web view of a window, as handed to the page-load hook.
class WebView {
  public:
    const std::string& label() const;
    Window window() const;
    AppHandle app_handle() const;

  private:
    friend struct AppState;
    WebView(std::shared_ptr<AppState> state, std::shared_ptr<WindowEntry> entry);

    std::shared_ptr<AppState> m_state;
    std::shared_ptr<WindowEntry> m_entry;
};

class App;

// Settles one bridge call. May be called from any thread, once; the answer reaches the page
// from the UI thread.
using Responder = std::function<void(bridge::BridgeResponse)>;

// One admitted command, as a plugin sees it.
struct Invocation {
    std::string command;  // the name inside the plugin, "open_url"
    bridge::Arguments args;
    std::vector<config::CommandGrant> grants;  // those that admitted the call, for their scopes
    const bridge::Headers& headers;
    std::string window_label;
    std::string webview_label;
    AppHandle app;
};

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called while the application is built, before the event loop starts; an error ends the
    // build phase.
    virtual std::optional<std::string> initialize(const AppHandle&) { return std::nullopt; }
    // Injected into every page after the bridge's own scripts; empty for none.
    virtual std::string page_script() const { return {}; }
    // Runs a command on the UI thread and answers through `respond`, now or later. False when
    // the plugin has no such command. A bridge::CommandError thrown here becomes the answer.
    virtual bool invoke(Invocation& call, const Responder& respond) {
        (void)call;
        (void)respond;
        return false;
    }
};

using PageLoadHook = std::function<void(WebView&, const PageLoadEvent&)>;
using SetupHook = std::function<std::optional<std::string>(App&)>;
using RunEventCallback = std::function<void(const AppHandle&, RunEvent&)>;

// The built application: windows are created when the loop reports the launch.
class App {
  public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppHandle handle() const;
    // Runs the event loop on the calling thread until the application ends, and gives the exit
    // status. A failing window set-up pass or set-up hook ends the process with its report.
    int run();

  private:
    friend class Builder;
    App(std::shared_ptr<AppState> state, std::unique_ptr<Backend> backend);

    std::shared_ptr<AppState> m_state;
    std::unique_ptr<Backend> m_backend;
};

class Builder {
  public:
    // The platform's backend and the shell's defaults.
    static Builder defaults();
    explicit Builder(std::unique_ptr<Backend> backend);

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Called on the UI thread for every page-load event of every web view.
    Builder& on_page_load(PageLoadHook hook);
    // Called once on the UI thread, right after the window set-up pass.
    Builder& setup(SetupHook hook);
    Builder& on_run_event(RunEventCallback callback);

    struct Built {
        std::unique_ptr<App> app;
        std::string error;  // set when `app` is null
    };
    // Builds the event loop and initialises the plugins; no window exists yet.
    Built build(config::Context context);
    // Builds and runs, then ends the process with the exit status. Comes back only with the
    // error of the build phase.
    std::string run(config::Context context);

  private:
    std::unique_ptr<Backend> m_backend;
    std::optional<bridge::InvokeKey> m_invoke_key;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    PageLoadHook m_page_load;
    SetupHook m_setup;
    RunEventCallback m_run_event;
};

}  // namespace quillmark::shell
