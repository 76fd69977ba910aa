/*
 * Turns a configured page address into the URL text a web view is first given. Application paths
 * are escaped and resolved against the local base, which is also the fallback when resolving
 * fails.
 */
#include "shell/core/start_url.hpp"

#include <cstdio>

#include "pages/local_page.hpp"

namespace quillmark::shell {
namespace {

// Spaces and control characters cannot stand in a URL reference; escape them first.
std::string escape_forbidden(std::string_view path) {
    std::string out;
    for (char c : path) {
        // Unsigned, because a UTF-8 byte in a signed char would be negative and pass for a control
        // character.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) {
            // Holds "%", two digits and the terminator: a space becomes "%20".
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

std::string start_url(const config::PageAddress& address) {
    if (const auto* path = std::get_if<config::AppPath>(&address)) {
        if (path->path == "index.html") return std::string(pages::kLocalBaseUrl);
        // Parsed once, on first use; the base must be a valid absolute URL, since the result is
        // dereferenced unchecked.
        static const Url base = *parse_absolute_url(pages::kLocalBaseUrl);
        auto resolved = resolve_reference(base, escape_forbidden(path->path));
        return resolved ? resolved->to_string() : std::string(pages::kLocalBaseUrl);
    }
    return config::to_string(address);
}

}  // namespace quillmark::shell
