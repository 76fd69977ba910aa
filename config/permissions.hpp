#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.hpp"

namespace quillmark::config {

// A value in a command scope: null, boolean, number, string, list or map, in that order of tags.
struct ScopeValue {
    using List = std::vector<ScopeValue>;
    using Map = std::map<std::string, ScopeValue>;
    std::variant<std::monostate, bool, int64_t, double, std::string, List, Map> value;

    bool operator==(const ScopeValue&) const = default;
};

struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
    bool operator==(const Scope&) const = default;
};

struct LocalContext {
    bool operator==(const LocalContext&) const = default;
};
// A remote execution context: the page's URL must match the pattern, a shell-style glob over the
// whole URL text.
struct RemoteContext {
    std::string url_pattern;
    bool operator==(const RemoteContext&) const = default;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
    std::optional<uint64_t> scope_id;
    std::vector<std::string> window_labels;   // glob patterns
    std::vector<std::string> webview_labels;  // glob patterns
    ExecutionContext context = LocalContext{};
    bool operator==(const CommandGrant&) const = default;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    Scope scope;
};

struct PermissionManifest {
    std::vector<std::string> default_set;  // the identifiers of the set "default"
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> permission_sets;
};

// Every command a page may send, and who may send it. Compiled in, never changed.
struct CommandPermissions {
    // Keys compare byte-wise and are looked up without building a string.
    std::map<std::string, PermissionManifest, std::less<>> manifests;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes;
    bool app_manifest = false;
};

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

struct GlobOptions {
    // A dot that begins the text or follows a "/" (a hidden file or folder) is matched only by
    // a literal dot in the pattern, never by "*", "?" or a class. "*" still matches "/".
    bool literal_leading_dot = false;
};

// Shell-style matching of the whole text: "*" any run, "?" one character, "[...]" a class
// ("!" or "^" negates, ranges with "-"), "\" escapes. Case-sensitive; "/" is not special and,
// unless the options say otherwise, a leading dot needs no literal match.
bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

// False for a pattern that matching would read differently from how it is written: a class
// without its "]", an unknown class name, a "\" with nothing to escape, or a NUL.
bool is_valid_glob(std::string_view pattern);

// `text` as a pattern that matches exactly that text.
std::string glob_escape(std::string_view text);

// The grants that admit the command from this window, web view and origin, or nothing when it
// is refused.
std::optional<std::vector<CommandGrant>> check_access(const CommandPermissions& permissions,
                                                      std::string_view command,
                                                      std::string_view window,
                                                      std::string_view webview,
                                                      const RequestOrigin& origin);

// The compiled-in record, generated at build time from config/permissions/*.json.
CommandPermissions build_command_permissions();

}  // namespace quillmark::config
