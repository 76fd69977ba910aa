#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/permissions.hpp"

// What the opener may open: entries read from the command scopes of the grants that admitted a
// call and from the opener's global scope.
namespace quillmark::opener {

// Which application a request may name. Absent: none (the default handler); true or false:
// any request, or none; a name: exactly that application.
using AppRule = std::variant<std::monostate, bool, std::string>;

struct ScopeEntry {
    enum class Kind { Url, Path };
    Kind kind = Kind::Url;
    // A glob over the whole URL as sent, or over the whole absolute path; a path pattern's
    // leading base-directory variable is already replaced by its folder.
    std::string pattern;
    AppRule app;
    bool operator==(const ScopeEntry&) const = default;
};

struct OpenerScope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

// The folder of a base-directory variable ("HOME" for "$HOME/..."), or nothing.
using PathVariables = std::function<std::optional<std::string>(std::string_view name)>;

struct ScopeRead {
    OpenerScope scope;
    std::string error;  // set when an entry cannot be read; the scope is then unusable
};

// Reads one scope's entries: {"url": pattern} or {"path": pattern}, each with an optional
// "app" (true, false or an application name). Anything else, a pattern that is not a valid
// glob, or an unknown variable makes the whole scope unreadable.
ScopeRead read_scope(const config::Scope& raw, const PathVariables& variables);

// Deny wins: a request that a denied entry matches is refused whatever allows it.
bool url_allowed(const OpenerScope& scope, std::string_view url,
                 const std::optional<std::string>& application);
bool path_allowed(const OpenerScope& scope, std::string_view path,
                  const std::optional<std::string>& application, bool literal_leading_dot);

}  // namespace quillmark::opener
