#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arguments.hpp"
#include "config/permissions.hpp"
#include "opener/scope.hpp"
#include "shell/core/backend.hpp"

// The opener's three commands, without the shell around them: their arguments, the scope
// check, and the desktop's services that carry them out.
namespace quillmark::opener {

struct OpenUrlArguments {
    std::string url;
    std::optional<std::string> with;
};
struct OpenPathArguments {
    std::string path;
    std::optional<std::string> with;
};
struct RevealArguments {
    std::vector<std::string> paths;
};

// Each fails with the bridge's argument error (bridge::CommandError).
OpenUrlArguments read_open_url(const bridge::Arguments& args);
OpenPathArguments read_open_path(const bridge::Arguments& args);
RevealArguments read_reveal(const bridge::Arguments& args);

std::string url_not_allowed_text(const std::string& url, const std::optional<std::string>& with);
std::string path_not_allowed_text(const std::string& path, const std::optional<std::string>& with);

struct Settings {
    // Hidden files and folders are matched by path patterns only through a literal dot.
    bool literal_leading_dot = true;
    PathVariables variables;
};

// Thread-safe: commands run on worker threads, side by side.
class Opener {
  public:
    Opener(config::Scope global_scope, std::map<uint64_t, config::Scope> command_scopes,
           Settings settings, std::shared_ptr<shell::PlatformServices> services);

    static bool knows(std::string_view command);
    // Runs a command that knows() names; a failure is thrown as bridge::CommandError, whose
    // value is the failure's text.
    void run(std::string_view command, const bridge::Arguments& args,
             const std::vector<config::CommandGrant>& grants);

    void open_url(const OpenUrlArguments& args, const std::vector<config::CommandGrant>& grants);
    void open_path(const OpenPathArguments& args, const std::vector<config::CommandGrant>& grants);
    void reveal(const RevealArguments& args);

  private:
    // The command scopes of the admitting grants, in grant order, then the global scope.
    OpenerScope scope_for(const std::vector<config::CommandGrant>& grants);
    const ScopeRead& read(std::optional<uint64_t> id);

    config::Scope m_global_raw;
    std::map<uint64_t, config::Scope> m_command_raw;
    Settings m_settings;
    std::shared_ptr<shell::PlatformServices> m_services;
    // Scopes are read the first time a command needs them, then kept.
    std::mutex m_mutex;
    std::optional<ScopeRead> m_global;
    std::map<uint64_t, ScopeRead> m_command;
};

}  // namespace quillmark::opener
