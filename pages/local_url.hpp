#pragma once

#include <string>
#include <string_view>

#include "config/window_definition.hpp"

namespace quillmark::pages {

// The custom scheme through which web views reach the page store; its only host is "localhost".
inline constexpr std::string_view kLocalScheme = "quillmark";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalBaseUrl = "quillmark://localhost";

// The URL a web view starts on for a window definition's address: absolute addresses unchanged,
// "index.html" as the local base URL itself, any other path resolved against the local base URL.
std::string local_url(const config::PageAddress& address);

}  // namespace quillmark::pages
