#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "bridge/arguments.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "config/permissions.hpp"
#include "shell/core/app_handle.hpp"

namespace quillmark::shell {

// Settles one bridge call. May be called from any thread; the first answer reaches the page,
// from the UI thread, and later ones are dropped.
using Responder = std::function<void(bridge::BridgeResponse)>;

// One admitted command, as a plugin sees it. It owns everything it carries, so a plugin may
// move it to another thread and answer from there.
struct Invocation {
    std::string command;  // the name inside the plugin, "open_url"
    bridge::Arguments args;
    std::vector<config::CommandGrant> grants;  // those that admitted the call, for their scopes
    bridge::Headers headers;
    std::string window_label;
    std::string webview_label;
    AppHandle app;
};

// A link the user clicked, or activated from the keyboard, that asks for a new window: target
// "_blank", Ctrl or Shift held, or the middle button. The platform has made sure that a person
// activated that very link (the engine's gesture flag alone would not tell), once for each
// activation: a page's script cannot make one.
struct LinkClick {
    std::string webview_label;
    std::string address;  // as the page resolved it
    Url url;
    // Whether the permission check admits the clicked page to `command` ("plugin:...|...").
    std::function<bool(std::string_view command)> page_admitted;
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
    // The plugin's say on a navigation of the web view labelled `webview_label` (any frame):
    // false cancels it. UI thread; must answer at once.
    virtual bool allows_navigation(std::string_view webview_label, const Url& url) const {
        (void)webview_label;
        (void)url;
        return true;
    }
    // Whether the plugin takes a link click that asks for a new window; the page then stays
    // where it is. New windows never open, taken or not. UI thread; must answer at once.
    virtual bool takes_link_click(const LinkClick& click) {
        (void)click;
        return false;
    }
    // Runs a command on the UI thread and answers through `respond`, now or later, from any
    // thread. False when the plugin has no such command. A bridge::CommandError thrown here
    // becomes the answer; so does the text of any other exception.
    virtual bool invoke(Invocation& call, const Responder& respond) {
        (void)call;
        (void)respond;
        return false;
    }
};

}  // namespace quillmark::shell
