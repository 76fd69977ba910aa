#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillmark::bridge {

// The deepest nesting a page's JSON may have. No command takes more than a few levels; the bound
// keeps every later walk over page data (copies, dumps, conversions) far from the stack's end.
inline constexpr size_t kMaxJsonDepth = 512;

// The most of a page's text that an error quotes: enough to see where the parser stopped,
// never the page's hundred megabytes sent back to it.
inline constexpr size_t kMaxErrorExcerpt = 64;

// A top-level member to look at as soon as the parser reads it, before the rest of the text.
struct MemberCheck {
    std::string_view name;
    // Given the member's value when it is a string; false stops the reading.
    std::function<bool(const std::string&)> accept;
};

// Given the name of each top-level member before its value is read; true stops the reading
// there, with the members before it kept.
using StopBefore = std::function<bool(std::string_view name)>;

struct JsonRead {
    enum class Outcome {
        Read,       // `value` holds the text's value
        Malformed,  // `error` says why
        Refused,    // the checked member was turned down; nothing else was read
        Stopped,    // `value` holds the top-level object's members before the one it stopped at
    };
    Outcome outcome = Outcome::Malformed;
    nlohmann::json value;
    std::string error;
};

// Reads one JSON text without recursion, nesting at most kMaxJsonDepth levels.
JsonRead read_json(std::string_view text, const MemberCheck* check = nullptr,
                   const StopBefore* stop = nullptr);

// The parser's message with its quote of the offending text cut to kMaxErrorExcerpt bytes, and
// made valid UTF-8.
std::string short_parse_error(std::string_view message);

}  // namespace quillmark::bridge
