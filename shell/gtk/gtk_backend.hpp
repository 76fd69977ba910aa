#pragma once

#include <memory>

#include "shell/backend.hpp"
#include "shell/gtk/sandbox_programs.hpp"

namespace quillmark::shell::gtk {

// The backend on GTK 3 and WebKitGTK, run as a GtkApplication. Its content processes are
// confined by `sandbox`'s programs where they work (the engine's own, unless a test says).
std::unique_ptr<Backend> make_backend(SandboxPrograms sandbox = {});

}  // namespace quillmark::shell::gtk
