/*
 * Looks up a command's named arguments in its JSON body and words the errors for the page. The
 * typed readers call lookup first and convert what it returns; failures leave through fail as a
 * CommandError.
 */
#include "bridge/arguments.hpp"

namespace quillmark::bridge {

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

const nlohmann::json& Arguments::lookup(std::string_view key, bool required) const {
    // Returned by reference for an absent optional argument, so it must outlive the call.
    static const nlohmann::json kNull;
    const auto* body = std::get_if<nlohmann::json>(&m_body);
    if (!body) {
        fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (body->is_object()) {
        auto it = body->find(key);
        // A required argument that is null counts as missing.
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
