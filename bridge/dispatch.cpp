/*
 * Picks the route for a command name and reads the command's arguments from the request body.
 * decide holds the caller's mutex only while it reads the permissions and then works on its own
 * copies, whereas Arguments owns its body and takes no lock.
 */
#include "bridge/dispatch.hpp"

namespace quillmark::bridge {

std::string refusal_text(std::string_view cmd) {
    return "Command " + std::string(cmd) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

Decision decide(const config::CommandPermissions& permissions, std::mutex& lock,
                std::string_view cmd, std::string_view window, std::string_view webview,
                const config::RequestOrigin& origin) {
    std::optional<std::vector<config::CommandGrant>> grants;
    bool app_manifest;
    {
        // The grants and the flag are read under one lock, so both describe the same state of the
        // permissions. Reading the flag later could pair it with a changed set.
        std::lock_guard guard(lock);
        grants = config::check_access(permissions, cmd, window, webview, origin);
        app_manifest = permissions.app_manifest;
    }
    Decision decision;
    if (cmd == kChannelFetchCommand) {
        decision.kind = Decision::Kind::Channel;
        return decision;
    }
    constexpr std::string_view kPrefix = "plugin:";
    if (cmd.substr(0, kPrefix.size()) == kPrefix) {
        std::string_view rest = cmd.substr(kPrefix.size());
        // For "plugin:fs|read" this splits "fs" from "read"; with no bar the command is left
        // empty.
        auto bar = rest.find('|');
        decision.plugin = std::string(rest.substr(0, bar));
        decision.command =
            bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
        decision.kind = Decision::Kind::Plugin;
    } else {
        decision.command = std::string(cmd);
        decision.kind = Decision::Kind::Application;
        // This return precedes the grants test, so a local page needs no grant while there is no
        // app manifest.
        if (origin.is_local() && !app_manifest) return decision;
    }
    if (!grants) {
        decision.kind = Decision::Kind::Refused;
        decision.refusal = refusal_text(cmd);
        return decision;
    }
    decision.grants = std::move(*grants);
    return decision;
}

// The reference points into m_body or at the static null, so it must not outlive this object.
const nlohmann::json& Arguments::lookup(std::string_view key, bool required) const {
    static const nlohmann::json kNull;
    const auto* body = std::get_if<nlohmann::json>(&m_body);
    if (!body) {
        fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    // A JSON body that is not an object has no named members: optional arguments read as null and
    // required ones fail as missing.
    if (body->is_object()) {
        auto it = body->find(key);
        if (it != body->end() && !(required && it->is_null())) return *it;
    }
    if (required) fail(key, "command " + m_command + " missing required key " + std::string(key));
    return kNull;
}

void Arguments::fail(std::string_view key, const std::string& inner) const {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + m_command +
                       "`: " + inner);
}

}  // namespace quillmark::bridge
