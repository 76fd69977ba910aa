#pragma once

#include <string_view>

namespace quillmark::app {

// The hosted application's address, fixed when the executable is built.
extern const std::string_view kHostedUrl;

}  // namespace quillmark::app
