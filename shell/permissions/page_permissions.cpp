/*
 * Reduces addresses to origins and answers permissions by comparing them. application_origins()
 * collects the origins of the windows' start addresses; answer_permission() allows a kind only if
 * its rule permits it and the asking page's origin is in the list it is given. Both build origins
 * with web_origin(), so plain text comparison is enough.
 */
#include "shell/permissions/page_permissions.hpp"

#include <algorithm>
#include <variant>

namespace quillmark::shell {

std::optional<std::string> web_origin(const Url& url) {
    if ((url.scheme != "http" && url.scheme != "https") || url.host.empty()) return std::nullopt;
    std::string origin = url.scheme + "://" + url.host;
    uint16_t default_port = url.scheme == "https" ? 443 : 80;
    if (url.port && *url.port != default_port) origin += ":" + std::to_string(*url.port);
    return origin;
}

std::vector<std::string> application_origins(const std::vector<config::WindowDefinition>& windows) {
    std::vector<std::string> origins;
    for (const config::WindowDefinition& window : windows) {
        const auto* address = std::get_if<config::ExternalAddress>(&window.url);
        // Windows that start at something other than an external address add no origin.
        if (!address) continue;
        auto origin = web_origin(address->url);
        // Windows that share an origin add it once, in the order first met.
        if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end())
            origins.push_back(*origin);
    }
    return origins;
}

PermissionAnswer answer_permission(PagePermission permission, std::string_view page_url,
                                   const std::vector<std::string>& application_origins) {
    const PermissionRule* rule =
        std::find_if(std::begin(kPermissionRules), std::end(kPermissionRules),
                     [&](const PermissionRule& r) { return r.permission == permission; });
    // A kind without a rule is denied, just as one whose rule says no, before the address is
    // looked at.
    if (rule == std::end(kPermissionRules) || !rule->for_the_application)
        return PermissionAnswer::Denied;
    auto url = parse_absolute_url(page_url);
    auto origin = url ? web_origin(*url) : std::nullopt;
    // The whole origin must match, so another port or scheme on the same host is refused.
    bool ours = origin && std::find(application_origins.begin(), application_origins.end(),
                                    *origin) != application_origins.end();
    return ours ? PermissionAnswer::Allowed : PermissionAnswer::Denied;
}

}  // namespace quillmark::shell
