#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The compiled-in record, generated at build time from config/permissions/*.json.
CommandPermissions build_command_permissions();

}  // namespace quillmark::config
