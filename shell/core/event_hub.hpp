#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/window_registry.hpp"

namespace quillmark::shell {

// The shell's events: which web view listens for which event under which id, and their delivery
// to the pages. A web view's listeners live as long as its page; the page keeps the callbacks.
// Owned by the core and touched on the UI thread only.
class EventHub {
  public:
    explicit EventHub(const WindowRegistry& windows) : m_windows(windows) {}
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Registers a listener of the web view's page for `event` and gives its id; `handler` is the
    // page's callback and `target` what the page asked to hear from.
    uint32_t listen(const std::string& webview, const std::string& event, uint32_t handler,
                    const nlohmann::json& target);
    void unlisten(const std::string& webview, const std::string& event, uint32_t id);
    // Delivers the event to the listeners of every web view, or of the one labelled `target`.
    void emit(const std::string& event, const nlohmann::json& payload,
              const std::optional<std::string>& target = std::nullopt) const;
    bool has_listener(const std::string& event, const std::string& webview) const;
    // Drops every listener of the web view: its page is gone (a new document, or no window).
    void forget(const std::string& webview);

  private:
    struct Listener {
        uint32_t id;
        std::string webview;
    };

    void run_script(const std::string& webview, const std::string& script) const;

    const WindowRegistry& m_windows;
    std::map<std::string, std::vector<Listener>> m_listeners;
    uint32_t m_next_id = 1;
};

}  // namespace quillmark::shell
