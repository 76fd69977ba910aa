#pragma once

#include <string_view>

#include "config/context.hpp"

namespace quillmark::app {

// Builds the application context from compiled-in values only. Throws std::runtime_error when
// one of them fails to convert, which a correct build never does.
config::Context build_context(std::string_view hosted_application);

}  // namespace quillmark::app
