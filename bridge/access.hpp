#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/request.hpp"
#include "config/permissions.hpp"

// The one decision on every bridge request: whether it carries this launch's invoke key, where
// it comes from, whether the compiled-in permissions admit it, and where it goes.
namespace quillmark::bridge {

// Where a request comes from: a page of the application's own, or any other page.
struct RequestOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Remote;
    std::optional<Url> url;  // for remote origins

    static RequestOrigin local() { return {Kind::Local, std::nullopt}; }
    static RequestOrigin remote(Url url) { return {Kind::Remote, std::move(url)}; }
    bool is_local() const { return kind == Kind::Local; }
};

struct OriginRules {
    std::string local_scheme;                 // its only host is "localhost"
    std::optional<Url> application_url;       // the front end's URL; the local base URL when none
    std::vector<std::string> custom_schemes;  // schemes registered on the builder
};

RequestOrigin classify_origin(const Url& url, const OriginRules& rules);

// The grants that admit the command from this window, web view and origin, or nothing when it
// is refused.
std::optional<std::vector<config::CommandGrant>> check_access(
    const config::CommandPermissions& permissions, std::string_view command,
    std::string_view window, std::string_view webview, const RequestOrigin& origin);

// Where a request goes.
struct Decision {
    // WrongKey: not a page of this launch; it gets no answer, and nothing is kept for it.
    enum class Kind { Channel, Plugin, Application, Refused, WrongKey };
    Kind kind = Kind::Refused;
    std::string plugin;   // for Plugin
    std::string command;  // the command inside the plugin, or the application command
    std::vector<config::CommandGrant> grants;
    uint32_t channel = 0;  // for Channel: the channel whose data the page fetches
    std::string refusal;   // for Refused: the error the page gets
};

// Runs the permission check, then applies the dispatch rules.
Decision decide(const config::CommandPermissions& permissions, std::string_view cmd,
                std::string_view window, std::string_view webview, const RequestOrigin& origin);

std::string refusal_text(std::string_view cmd);

// The decision with what it decides by: the compiled-in permissions, the rules that tell the
// application's own pages from others, and the launch's invoke key. Never changed once made, so
// any thread may ask.
class Access {
  public:
    struct Settings {
        const config::CommandPermissions& permissions;
        OriginRules origin_rules;
        InvokeKey invoke_key;
    };

    explicit Access(Settings settings) : m_settings(std::move(settings)) {}

    const InvokeKey& invoke_key() const { return m_settings.invoke_key; }
    // Decides on a request of the web view labelled `webview` in the window labelled `window`.
    Decision decide(const BridgeRequest& request, std::string_view window,
                    std::string_view webview) const;
    // Whether a page at `page` in that window and web view is admitted to `command`.
    bool admits(std::string_view command, std::string_view window, std::string_view webview,
                const Url& page) const;

  private:
    Settings m_settings;
};

}  // namespace quillmark::bridge
