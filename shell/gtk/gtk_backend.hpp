#pragma once

#include <memory>

#include "shell/backend.hpp"

namespace quillmark::shell::gtk {

// The backend on GTK 3 and WebKitGTK, run as a GtkApplication.
std::unique_ptr<Backend> make_backend();

}  // namespace quillmark::shell::gtk
