#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::config {

// A semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD], without leading zeros in numbers.
struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;
    std::string build;

    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

}  // namespace quillmark::config
