#pragma once

#include <string>
#include <string_view>

#include "config/window_definition.hpp"

namespace quillmark::shell {

// The URL a web view starts on for a window definition's address: absolute addresses unchanged,
// "index.html" as the local base URL itself, any other path resolved against the local base URL.
std::string start_url(const config::PageAddress& address);

}  // namespace quillmark::shell
