#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace quillmark::shell {

// The listener registry behind the event plugin: which web view listens for which event under
// which id. Touched on the UI thread only.
class EventPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "event"; }
    bool invoke(Invocation& call, const Responder& respond) override;

    // Delivers the event to the listeners of every web view, or of the one labelled `target`.
    void emit(const AppHandle& app, const std::string& event, const nlohmann::json& payload,
              const std::optional<std::string>& target) const;
    bool has_listener(const std::string& event, const std::string& webview) const;
    // Drops every listener of the web view: its page is gone (a new document, or no window).
    void forget(const std::string& webview);

  private:
    struct Listener {
        uint32_t id;
        std::string webview;
    };
    std::map<std::string, std::vector<Listener>> m_listeners;
    uint32_t m_next_id = 1;
};

// The shell's own plugins, in registration order: app, event, image, menu, path, resources,
// webview, window. `events` points at the event plugin among them.
std::vector<std::unique_ptr<Plugin>> builtin_plugins(EventPlugin*& events);

}  // namespace quillmark::shell
