/*
 * Turns configured scopes into typed entries and decides whether a URL or path may be opened.
 * read_scope() parses the allow and deny lists through read_entry(), which checks the shape,
 * expands a leading variable in path patterns and validates the glob. url_allowed() and
 * path_allowed() then share allowed(), differing in the entry kind and in how the glob is matched.
 * Nothing is kept between calls.
 */
#include "opener/scope.hpp"

#include "base/glob.hpp"

namespace quillmark::opener {
namespace {

using Map = config::ScopeValue::Map;

const std::string* text_of(const config::ScopeValue& value) {
    return std::get_if<std::string>(&value.value);
}

// An empty result means "app" has an unusable type, such as a number or a list; a missing "app" is
// a valid rule of its own, the monostate.
std::optional<AppRule> read_app_rule(const Map& entry) {
    auto app = entry.find("app");
    if (app == entry.end()) return AppRule{};
    if (const bool* any = std::get_if<bool>(&app->second.value)) return AppRule{*any};
    if (const std::string* name = text_of(app->second)) return AppRule{*name};
    return std::nullopt;
}

// "$HOME/Documents/*": the variable's folder, escaped so that its name is matched as written.
std::optional<std::string> resolve_variable(const std::string& pattern,
                                            const PathVariables& variables) {
    if (!pattern.starts_with('$')) return pattern;
    size_t slash = pattern.find('/');
    std::string_view name = std::string_view(pattern).substr(
        1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> folder = variables ? variables(name) : std::nullopt;
    if (!folder) return std::nullopt;
    return glob_escape(*folder) +
           (slash == std::string::npos ? std::string() : pattern.substr(slash));
}

// Reads one entry into `entry`, or gives why it cannot be read.
std::optional<std::string> read_entry(const config::ScopeValue& value,
                                      const PathVariables& variables, ScopeEntry& entry) {
    const Map* map = std::get_if<Map>(&value.value);
    bool has_url = map && map->contains("url");
    bool has_path = map && map->contains("path");
    // Equal flags mean both keys or neither. The size test catches strangers: {"url", "app"} has
    // the expected 2 keys, but {"url", "note"} also has 2 where 1 is expected, and is refused.
    if (!map || has_url == has_path || map->size() != (map->contains("app") ? 2u : 1u)) {
        return std::string(
            "an entry is neither {\"url\": pattern} nor {\"path\": pattern}, with an optional "
            "\"app\"");
    }
    const std::string* pattern = text_of(map->at(has_url ? "url" : "path"));
    if (!pattern) return std::string("a pattern is not a text");
    std::optional<AppRule> app = read_app_rule(*map);
    if (!app) return "the \"app\" of `" + *pattern + "` is neither true, false nor a name";
    entry.kind = has_url ? ScopeEntry::Kind::Url : ScopeEntry::Kind::Path;
    entry.app = std::move(*app);
    if (has_url) {
        entry.pattern = *pattern;
    } else {
        std::optional<std::string> resolved = resolve_variable(*pattern, variables);
        if (!resolved) return "`" + *pattern + "` starts with an unknown base directory";
        entry.pattern = std::move(*resolved);
    }
    // Checked after the variable is replaced, since that is the pattern that will be matched; the
    // message quotes the configured text so that it can be found in the configuration.
    if (!is_valid_glob(entry.pattern)) return "`" + *pattern + "` is not a valid glob pattern";
    return std::nullopt;
}

// Whether `rule` lets a request that names `application` through. A denied entry without a
// rule refuses the request whatever it names: otherwise naming any application would slip past
// every denial.
bool accepts(const AppRule& rule, const std::optional<std::string>& application, bool denied) {
    // For a request naming "viewer", an allow entry without a rule does not apply, but a deny
    // entry without one does. With `false` an entry applies to no request, on either list.
    if (std::holds_alternative<std::monostate>(rule)) return denied || !application;
    if (const bool* any = std::get_if<bool>(&rule)) return *any;
    return application && *application == std::get<std::string>(rule);
}

template <typename Matches>
bool allowed(const OpenerScope& scope, ScopeEntry::Kind kind,
             const std::optional<std::string>& application, Matches matches) {
    // The deny list is finished before any allow entry is looked at, so the order of scopes cannot
    // weaken a denial. With no matching entry, as in an empty scope, the answer is no.
    for (const ScopeEntry& entry : scope.deny) {
        if (entry.kind == kind && accepts(entry.app, application, true) && matches(entry.pattern))
            return false;
    }
    for (const ScopeEntry& entry : scope.allow) {
        if (entry.kind == kind && accepts(entry.app, application, false) && matches(entry.pattern))
            return true;
    }
    return false;
}

}  // namespace

ScopeRead read_scope(const config::Scope& raw, const PathVariables& variables) {
    ScopeRead read;
    for (auto [values, entries] :
         {std::pair{&raw.allow, &read.scope.allow}, std::pair{&raw.deny, &read.scope.deny}}) {
        for (const config::ScopeValue& value : *values) {
            ScopeEntry entry;
            if (auto error = read_entry(value, variables, entry)) {
                // Entries read so far are dropped: allow is read before deny, so a partial scope
                // could hold permissions without their denials.
                read.scope = {};
                read.error = "the opener's scope cannot be read: " + *error;
                return read;
            }
            entries->push_back(std::move(entry));
        }
    }
    return read;
}

bool url_allowed(const OpenerScope& scope, std::string_view url,
                 const std::optional<std::string>& application) {
    return allowed(scope, ScopeEntry::Kind::Url, application,
                   [&](const std::string& pattern) { return glob_match(pattern, url); });
}

bool path_allowed(const OpenerScope& scope, std::string_view path,
                  const std::optional<std::string>& application, bool literal_leading_dot) {
    return allowed(scope, ScopeEntry::Kind::Path, application, [&](const std::string& pattern) {
        return glob_match(pattern, path, {literal_leading_dot});
    });
}

}  // namespace quillmark::opener
