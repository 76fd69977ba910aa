// The opener's scope matcher and argument reading. The input is a flag byte, a pattern and a
// text (each ended by a NUL), then JSON used both as a scope and as a command's arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/glob.hpp"
#include "config/permissions.hpp"
#include "opener/commands.hpp"
#include "opener/scope.hpp"

namespace {

using quillmark::config::ScopeValue;

ScopeValue to_scope_value(const nlohmann::json& value, int depth = 0) {
    if (depth > 16) return {};
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return {value.get<bool>()};
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return {value.get<int64_t>()};
        case nlohmann::json::value_t::number_float:
            return {value.get<double>()};
        case nlohmann::json::value_t::string:
            return {value.get<std::string>()};
        case nlohmann::json::value_t::array: {
            ScopeValue::List list;
            for (const auto& item : value) list.push_back(to_scope_value(item, depth + 1));
            return {list};
        }
        case nlohmann::json::value_t::object: {
            ScopeValue::Map map;
            for (const auto& [key, item] : value.items())
                map.emplace(key, to_scope_value(item, depth + 1));
            return {map};
        }
        default:
            return {};
    }
}

std::string_view take(std::string_view& input) {
    size_t end = input.find('\0');
    std::string_view piece = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmark;
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool literal_dot = data[0] & 1;
    std::string_view pattern = take(input);
    std::string_view text = take(input);
    // Patterns are compiled into the program, never sent by a page; fnmatch(3) takes time
    // exponential in their stars, so they stay short here.
    if (pattern.size() > 64) return 0;

    quillmark::is_valid_glob(pattern);
    bool strict = quillmark::glob_match(pattern, text, {true});
    bool plain = quillmark::glob_match(pattern, text);
    // The literal-dot rule only ever takes matches away.
    if (strict && !plain) __builtin_trap();
    // The literal-dot matcher pairs the text's leading dots with the pattern's dots, quadratic
    // in the pattern's dots, which compiled-in patterns have few of; an escaped text has as
    // many as the text, so a long one is checked with the plain matcher only.
    bool few_dots = std::count(text.begin(), text.end(), '.') <= 64;
    if (text.find('\0') == std::string_view::npos) {
        std::string escaped = quillmark::glob_escape(text);
        if (!quillmark::is_valid_glob(escaped) ||
            !quillmark::glob_match(escaped, text, {literal_dot && few_dots}))
            __builtin_trap();
    }

    nlohmann::json body = nlohmann::json::parse(input, nullptr, false);
    if (body.is_discarded()) return 0;
    ScopeValue value = to_scope_value(body);
    config::Scope raw{{value}, {value}};
    if (const auto* list = std::get_if<ScopeValue::List>(&value.value)) raw = {*list, {}};
    auto variables = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/fuzz [*]";
        return std::nullopt;
    };
    opener::ScopeRead read = opener::read_scope(raw, variables);
    // The same holds for the scope's own patterns: a page sends only the text they are matched
    // against. Many stars or dots in them make one input take seconds, and the run would spend
    // its time there instead of on the matcher's other paths.
    bool short_patterns = std::count(input.begin(), input.end(), '*') <= 8 &&
                          std::count(input.begin(), input.end(), '.') <= 64;
    if (!read.error.empty()) {
        // A scope that fails to read gives nothing to match against.
        if (!read.scope.allow.empty() || !read.scope.deny.empty()) __builtin_trap();
    } else if (short_patterns) {
        std::optional<std::string> with;
        if (literal_dot) with = std::string(text.substr(0, 8));
        opener::url_allowed(read.scope, text, with);
        opener::path_allowed(read.scope, text, with, literal_dot);
    }

    for (const char* command : {"open_url", "open_path", "reveal_item_in_dir"}) {
        bridge::Arguments args(body, command);
        try {
            if (command == std::string_view("open_url")) opener::read_open_url(args);
            if (command == std::string_view("open_path")) opener::read_open_path(args);
            if (command == std::string_view("reveal_item_in_dir")) opener::read_reveal(args);
        } catch (const bridge::CommandError& failure) {
            if (!failure.value.is_string()) __builtin_trap();
        }
    }
    return 0;
}
