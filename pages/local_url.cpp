/*
 * Turns a window definition's address into its start URL, escaping an application path before
 * resolving it against the local base.
 */
#include "pages/local_url.hpp"

#include <cstdio>

namespace quillmark::pages {
namespace {

// Spaces and control characters cannot stand in a URL reference; escape them first.
std::string escape_forbidden(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass the test below
        // as a control character.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) {
            // Room for "%", two hex digits and the terminator: a space gives "%20".
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string local_url(const config::PageAddress& address) {
    if (const auto* path = std::get_if<config::AppPath>(&address)) {
        if (path->path == "index.html") return std::string(kLocalBaseUrl);
        static const Url base = *parse_absolute_url(kLocalBaseUrl);
        auto resolved = resolve_reference(base, escape_forbidden(path->path));
        return resolved ? resolved->to_string() : std::string(kLocalBaseUrl);
    }
    return config::to_string(address);
}

}  // namespace quillmark::pages
