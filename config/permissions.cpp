/*
 * Decides whether a page may send a command. classify_origin sorts a page's URL into local or
 * remote; check_access takes that origin, looks at the denials for the command and then at its
 * grants, comparing remote URLs, window labels and webview labels by shell glob. Nothing is kept
 * between calls: the permissions and the rules come in as arguments.
 */
#include "config/permissions.hpp"

#include <fnmatch.h>

namespace quillmark::config {

namespace {

bool same_place(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
    if (std::holds_alternative<LocalContext>(context)) return origin.is_local();
    // A remote entry does not cover a local page, and an origin without a URL matches no pattern.
    // This test has to come before origin.url is dereferenced.
    if (origin.is_local() || !origin.url) return false;
    return glob_match(std::get<RemoteContext>(context).url_pattern, origin.url->to_string());
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (glob_match(pattern, label)) return true;
    }
    return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // fnmatch(3) without flags is the shell's glob with nothing special about "/" or a leading
    // dot. It reads C strings, so a text with a NUL in it matches nothing rather than its
    // first part.
    if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return false;
    return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0;
}

RequestOrigin classify_origin(const Url& url, const OriginRules& rules) {
    if (url.scheme == rules.local_scheme && url.host == "localhost") return RequestOrigin::local();
    // Without a front-end URL the application's URL is the local base URL: scheme://localhost.
    bool application = rules.application_url ? same_place(*rules.application_url, url)
                                             : url.scheme == rules.local_scheme &&
                                                   url.host == "localhost" && !url.port;
    if (application) return RequestOrigin::local();
    // A custom scheme makes the URL local by itself; host and port are not compared.
    for (const auto& scheme : rules.custom_schemes) {
        if (url.scheme == scheme) return RequestOrigin::local();
    }
    return RequestOrigin::remote(url);
}

std::optional<std::vector<CommandGrant>> check_access(const CommandPermissions& permissions,
                                                      std::string_view command,
                                                      std::string_view window,
                                                      std::string_view webview,
                                                      const RequestOrigin& origin) {
    if (auto denied = permissions.denied.find(command); denied != permissions.denied.end()) {
        // Denials are judged on context alone. Their labels are not read, so one matching entry
        // refuses the command in every window, whatever the grants say.
        for (const auto& entry : denied->second) {
            if (context_matches(entry.context, origin)) return std::nullopt;
        }
    }
    auto granted = permissions.grants.find(command);
    if (granted == permissions.grants.end()) return std::nullopt;
    std::vector<CommandGrant> kept;
    for (const auto& grant : granted->second) {
        if (!context_matches(grant.context, origin)) continue;
        // One matching label is enough, so a grant naming a window covers the webviews in it.
        // Empty label lists match nothing.
        if (any_match(grant.webview_labels, webview) || any_match(grant.window_labels, window))
            kept.push_back(grant);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace quillmark::config
