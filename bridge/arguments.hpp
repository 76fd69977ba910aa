#pragma once

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/request.hpp"
#include "bridge/response.hpp"

namespace quillmark::bridge {

// The answer to a command that nobody carries out.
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
        if (!fits<T>(value)) fail(key, "the number " + value.dump() + " is out of range");
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& e) {
            fail(key, e.what());
        }
    }

    // Whether a number has a value of the integer type T: a page's numbers are doubles, and
    // converting one that is fractional, infinite or out of range would give a wrong value (or,
    // for a double, none at all). Everything else is left to the JSON library's own checks.
    template <typename T>
    static bool fits(const nlohmann::json& value) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            if (value.is_number_unsigned())
                return std::in_range<T>(value.get<nlohmann::json::number_unsigned_t>());
            if (value.is_number_integer())
                return std::in_range<T>(value.get<nlohmann::json::number_integer_t>());
            if (value.is_number_float()) {
                double number = value.get<double>();
                double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
                double low = std::is_signed_v<T> ? -limit : 0.0;
                return std::isfinite(number) && std::trunc(number) == number && number >= low &&
                       number < limit;
            }
        }
        return true;
    }

    Body m_body;
    std::string m_command;
};

}  // namespace quillmark::bridge
