#pragma once

#include <memory>

#include "shell/core/backend.hpp"

namespace quillmark::shell::gtk {

// The desktop's services through GIO: default handlers from the desktop's MIME associations
// (the OpenURI portal inside a sandbox), and the file manager on the session bus.
std::shared_ptr<PlatformServices> make_platform_services();

}  // namespace quillmark::shell::gtk
