#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/response.hpp"
#include "config/context.hpp"
#include "shell/core/backend.hpp"
#include "shell/core/resource_table.hpp"

// Handles to the running application and its windows. Every handle is cheap to copy and may
// travel to any thread; what it refers to is only touched on the UI thread. A handle outliving
// what it names stays valid and does nothing.
namespace quillmark::shell {

class AppCore;
struct WindowEntry;

// A window and its web view, named by label.
class Window {
  public:
    Window(std::shared_ptr<AppCore> core, std::shared_ptr<WindowEntry> entry);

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
    // Brings a shown window to the front with the keyboard focus, restoring it when it is
    // minimised; does nothing for a hidden window. Runs like show().
    bool present() const;

    // Runs `script` in the web view's page, UI thread only; nothing once the window is gone.
    void evaluate_script(const std::string& script) const;
    // Loads the page again, UI thread only; nothing once the window is gone.
    void reload() const;
    // Sets its page's zoom level (1 is 100 %), whatever its definition says of the zoom keys;
    // UI thread only, nothing once the window is gone.
    void set_zoom(double level) const;
    // What a screen reader calls the window in place of its title, UI thread only; nothing once
    // the window is gone.
    void set_accessible_name(const std::string& name) const;
    // What the window reports of itself, UI thread only; nothing once the window is gone.
    std::optional<WindowInfo> info() const;

    // The toolkit's window and web view (GtkWindow* and WebKitWebView* here); UI thread only,
    // null once the window is destroyed.
    void* native_window() const;
    void* native_web_view() const;

  private:
    std::shared_ptr<AppCore> m_core;
    std::shared_ptr<WindowEntry> m_entry;
};

// A cheap, clonable, thread-safe reference to the running application.
class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppCore> core);

    // From any thread; the registry lock is held only for the lookup.
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    // Every live window, in label order.
    std::vector<Window> windows() const;
    const config::Context& context() const;
    // Runs `task` on the UI thread, in order with every other queued message.
    bool post(std::function<void()> task) const;
    // Ends the event loop with `code`, from any thread; no exit request is issued.
    void exit(int code) const;
    // Emits an event to the listeners that pages registered: to all of them, or only to those of
    // the web view labelled `target`. UI thread only.
    void emit(const std::string& event, const nlohmann::json& payload) const;
    void emit_to(const std::string& target, const std::string& event,
                 const nlohmann::json& payload) const;
    const std::string& invoke_key() const;
    // Queues data for a page to fetch with the channel-data command, from any thread.
    void queue_channel_data(uint32_t channel, bridge::BridgeResponse data) const;
    // Sends data to a channel of the page in the web view labelled `webview`: it is queued and
    // the page is told to fetch it and hand it to the channel's callback. From any thread.
    void send_channel_data(const std::string& webview, uint32_t channel,
                           bridge::BridgeResponse data) const;
    // Resources handed to pages by id (images), per web view, from any thread.
    ResourceTable& resources() const;
    // The desktop's services (default handlers, the file manager, the session bus), from any
    // thread; a worker may keep them past the end of the application.
    std::shared_ptr<PlatformServices> services() const;
    // The shell's pool of worker threads for commands that block; false when the task was not
    // taken (the queue is full, or the application is going).
    bool run_task(std::function<void()> task) const;

  private:
    std::shared_ptr<AppCore> m_core;
};

// The web view of a window, as handed to the page-load hook.
class WebView {
  public:
    WebView(std::shared_ptr<AppCore> core, std::shared_ptr<WindowEntry> entry);

    const std::string& label() const;
    Window window() const;
    AppHandle app_handle() const;

  private:
    std::shared_ptr<AppCore> m_core;
    std::shared_ptr<WindowEntry> m_entry;
};

}  // namespace quillmark::shell
