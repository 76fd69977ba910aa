#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// An absolute URL split into its generic parts (scheme://userinfo@host:port/path?query#fragment).
// The scheme and host are kept in lower case; everything else is kept as written.
struct Url {
    std::string scheme;
    bool has_authority = false;
    std::string userinfo;
    std::string host;  // empty when the URL has no authority or an empty one
    std::optional<uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string to_string() const;
    bool operator==(const Url&) const = default;
};

// Parses text as an absolute URL. Gives nothing for relative references and for text that is
// not a URL at all (bad scheme, bad port, white space or control characters, an http or https
// URL without a host).
std::optional<Url> parse_absolute_url(std::string_view text);

// Standard reference resolution of `reference` against `base`, with dot-segment removal.
std::optional<Url> resolve_reference(const Url& base, std::string_view reference);

// Each "%" followed by two hexadecimal digits becomes that byte; other "%" signs stay.
std::string percent_decode(std::string_view text);

// Decodes bytes as UTF-8 and re-encodes them, with each invalid sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as browsers do).
std::string repair_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quillmark
