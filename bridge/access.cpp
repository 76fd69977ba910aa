/*
 * Turns a request's key, URL and command name into a decision on where it goes. Access::decide
 * compares the key, has classify_origin sort the URL into local or remote, and passes both origin
 * and command to the free decide, which calls check_access and then splits the name into its
 * target. For a channel fetch it finally reads the channel number from a header. Access::admits
 * takes only the origin and permission steps.
 */
#include "bridge/access.hpp"

#include <charconv>

#include "base/glob.hpp"

namespace quillmark::bridge {
namespace {

// Path and query are left out, so each page under the application's URL counts as the same place.
bool same_place(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Local and remote contexts never overlap: a remote pattern does not match a local page, even if
// its URL would fit the glob.
bool context_matches(const config::ExecutionContext& context, const RequestOrigin& origin) {
    if (std::holds_alternative<config::LocalContext>(context)) return origin.is_local();
    if (origin.is_local() || !origin.url) return false;
    return glob_match(std::get<config::RemoteContext>(context).url_pattern,
                      origin.url->to_string());
}

// An empty pattern list matches nothing.
bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (glob_match(pattern, label)) return true;
    }
    return false;
}

Decision refused(std::string refusal) {
    Decision decision;
    decision.kind = Decision::Kind::Refused;
    decision.refusal = std::move(refusal);
    return decision;
}

}  // namespace

RequestOrigin classify_origin(const Url& url, const OriginRules& rules) {
    // Holds even when a front-end URL is configured, and whatever the port.
    if (url.scheme == rules.local_scheme && url.host == "localhost") return RequestOrigin::local();
    // Without a front-end URL the application's URL is the local base URL: scheme://localhost.
    bool application = rules.application_url ? same_place(*rules.application_url, url)
                                             : url.scheme == rules.local_scheme &&
                                                   url.host == "localhost" && !url.port;
    if (application) return RequestOrigin::local();
    // A custom scheme makes a page local by its scheme alone; the host is not compared.
    for (const auto& scheme : rules.custom_schemes) {
        if (url.scheme == scheme) return RequestOrigin::local();
    }
    return RequestOrigin::remote(url);
}

std::optional<std::vector<config::CommandGrant>> check_access(
    const config::CommandPermissions& permissions, std::string_view command,
    std::string_view window, std::string_view webview, const RequestOrigin& origin) {
    // Denials come first and look only at the origin, not at window or web view labels, so one
    // matching entry outweighs any grant.
    if (auto denied = permissions.denied.find(command); denied != permissions.denied.end()) {
        for (const auto& entry : denied->second) {
            if (context_matches(entry.context, origin)) return std::nullopt;
        }
    }
    auto granted = permissions.grants.find(command);
    if (granted == permissions.grants.end()) return std::nullopt;
    std::vector<config::CommandGrant> kept;
    for (const auto& grant : granted->second) {
        if (!context_matches(grant.context, origin)) continue;
        // Either label is enough: a grant naming only the window covers the web views inside it.
        if (any_match(grant.webview_labels, webview) || any_match(grant.window_labels, window))
            kept.push_back(grant);
    }
    // Callers read the presence of a value as admission, so an empty list must not be returned.
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::string refusal_text(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

Decision decide(const config::CommandPermissions& permissions, std::string_view cmd,
                std::string_view window, std::string_view webview, const RequestOrigin& origin) {
    std::optional<std::vector<config::CommandGrant>> grants =
        check_access(permissions, cmd, window, webview, origin);
    Decision decision;
    // Returns before the grants are consulted; the channel number stays 0 until Access::decide
    // fills it in.
    if (cmd == kChannelFetchCommand) {
        decision.kind = Decision::Kind::Channel;
        return decision;
    }
    constexpr std::string_view kPrefix = "plugin:";
    if (cmd.substr(0, kPrefix.size()) == kPrefix) {
        // "plugin:fs|read" gives plugin "fs" and command "read". Without a bar, the whole rest is
        // the plugin and the command is empty.
        std::string_view rest = cmd.substr(kPrefix.size());
        auto bar = rest.find('|');
        decision.plugin = std::string(rest.substr(0, bar));
        decision.command =
            bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
        decision.kind = Decision::Kind::Plugin;
    } else {
        decision.command = std::string(cmd);
        decision.kind = Decision::Kind::Application;
        // With no application manifest, a local page's application commands pass without grants,
        // and the decision's list stays empty. Remote pages still need a grant.
        if (origin.is_local() && !permissions.app_manifest) return decision;
    }
    if (!grants) {
        decision.kind = Decision::Kind::Refused;
        decision.refusal = refusal_text(cmd);
        return decision;
    }
    decision.grants = std::move(*grants);
    return decision;
}

Decision Access::decide(const BridgeRequest& request, std::string_view window,
                        std::string_view webview) const {
    if (!m_settings.invoke_key.matches(request.invoke_key)) return {Decision::Kind::WrongKey};
    Decision decision = bridge::decide(m_settings.permissions, request.cmd, window, webview,
                                       classify_origin(request.url, m_settings.origin_rules));
    if (decision.kind == Decision::Kind::Channel) {
        // The channel is named by a header; a fetch without a readable one is refused.
        const std::string header(kChannelIdHeader);
        const std::string* id = find_header(request.headers, header);
        if (!id) return refused("missing " + header + " header");
        auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), decision.channel);
        // The whole header must be one number that fits 32 bits: "12" passes, while "", "-1",
        // "12x" and "4294967296" are refused.
        if (ec != std::errc() || end != id->data() + id->size())
            return refused("invalid " + header + " header");
    }
    return decision;
}

// Asks for an actual grant, so the pass that decide gives local application commands without a
// manifest does not apply here.
bool Access::admits(std::string_view command, std::string_view window, std::string_view webview,
                    const Url& page) const {
    return check_access(m_settings.permissions, command, window, webview,
                        classify_origin(page, m_settings.origin_rules))
        .has_value();
}

}  // namespace quillmark::bridge
