#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "config/permissions.hpp"

namespace quillmark::bridge {

// Where a request goes once the permission check has spoken.
struct Decision {
    enum class Kind { Channel, Plugin, Application, Refused };
    Kind kind = Kind::Refused;
    std::string plugin;   // for Plugin
    std::string command;  // the command inside the plugin, or the application command
    std::vector<config::CommandGrant> grants;
    std::string refusal;  // for Refused
};

// Runs the permission check once, under `lock` (held for the check and the app-manifest flag
// only), then applies the dispatch rules.
Decision decide(const config::CommandPermissions& permissions, std::mutex& lock,
                std::string_view cmd, std::string_view window, std::string_view webview,
                const config::RequestOrigin& origin);

std::string refusal_text(std::string_view cmd);
std::string not_found_text(std::string_view command);

// A command's failure, delivered to the page as the error value.
struct CommandError : std::runtime_error {
    explicit CommandError(nlohmann::json error)
        : std::runtime_error("command failed"), value(std::move(error)) {}
    nlohmann::json value;
};

// Named arguments of one command, read from the request body with the bridge's error texts.
class Arguments {
  public:
    Arguments(Body body, std::string command)
        : m_body(std::move(body)), m_command(std::move(command)) {}

    template <typename T>
    T required(std::string_view key) const {
        const nlohmann::json& value = lookup(key, true);
        return convert<T>(key, value);
    }
    template <typename T>
    std::optional<T> optional(std::string_view key) const {
        const nlohmann::json& value = lookup(key, false);
        if (value.is_null()) return std::nullopt;
        return convert<T>(key, value);
    }
    const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&m_body); }

  private:
    const nlohmann::json& lookup(std::string_view key, bool required) const;
    [[noreturn]] void fail(std::string_view key, const std::string& inner) const;

    template <typename T>
    T convert(std::string_view key, const nlohmann::json& value) const {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& e) {
            fail(key, e.what());
        }
    }

    Body m_body;
    std::string m_command;
};

}  // namespace quillmark::bridge
