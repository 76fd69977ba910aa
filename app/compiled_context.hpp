#pragma once

#include <string_view>

#include "config/context.hpp"

namespace quillmark::app {

// The application context made of compiled-in values only. Throws std::runtime_error when
// one of them fails to convert, which a correct build never does.
config::Context compiled_context(std::string_view hosted_application);

}  // namespace quillmark::app
