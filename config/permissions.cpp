#include "config/permissions.hpp"

namespace quillmark::config {

namespace {

bool same_place(const Url& a, const Url& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Matches one bracket expression at the start of `pattern` against `c`; gives the pattern
// length it used, or 0 when the bracket is not closed (then "[" is an ordinary character).
size_t match_class(std::string_view pattern, char c, bool& matched) {
    size_t i = 1;
    bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
            i += 2;
        }
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(high))
            found = true;
        ++i;
    }
    if (i >= pattern.size()) return 0;
    matched = found != negate;
    return i + 1;
}

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
    if (std::holds_alternative<LocalContext>(context)) return origin.is_local();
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
    // Iterative matching with one backtrack point for the last "*": linear in practice, and
    // never exponential, whatever the pattern.
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char c = pattern[p];
            if (c == '*') {
                star = ++p;
                star_text = t;
                continue;
            }
            if (c == '?') {
                ++p;
                ++t;
                continue;
            }
            if (c == '[') {
                bool matched = false;
                size_t used = match_class(pattern.substr(p), text[t], matched);
                if (used > 0) {
                    if (matched) {
                        p += used;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
                if (c == text[t]) {
                    ++p;
                    ++t;
                    continue;
                }
            }
        }
        if (star == std::string_view::npos) return false;
        p = star;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

RequestOrigin classify_origin(const Url& url, const OriginRules& rules) {
    if (url.scheme == rules.local_scheme && url.host == "localhost") return RequestOrigin::local();
    // Without a front-end URL the application's URL is the local base URL: scheme://localhost.
    bool application = rules.application_url ? same_place(*rules.application_url, url)
                                             : url.scheme == rules.local_scheme &&
                                                   url.host == "localhost" && !url.port;
    if (application) return RequestOrigin::local();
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
        for (const auto& entry : denied->second) {
            if (context_matches(entry.context, origin)) return std::nullopt;
        }
    }
    auto granted = permissions.grants.find(command);
    if (granted == permissions.grants.end()) return std::nullopt;
    std::vector<CommandGrant> kept;
    for (const auto& grant : granted->second) {
        if (!context_matches(grant.context, origin)) continue;
        if (any_match(grant.webview_labels, webview) || any_match(grant.window_labels, window))
            kept.push_back(grant);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace quillmark::config
