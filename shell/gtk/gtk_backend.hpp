#pragma once

#include <memory>

#include "shell/core/backend.hpp"
#include "shell/sandbox/gtk/sandbox_programs.hpp"

namespace quillmark::shell::gtk {

struct BackendOptions {
    // The programs that confine the content processes where they work (the engine's own,
    // unless a test says).
    SandboxPrograms sandbox;
    // Whether a caret stops blinking after the desktop's pause (see RestingCaret).
    bool rest_caret = true;
};

// The backend on GTK 3 and WebKitGTK, run as a GtkApplication.
std::unique_ptr<Backend> make_backend(BackendOptions options = {});

}  // namespace quillmark::shell::gtk
