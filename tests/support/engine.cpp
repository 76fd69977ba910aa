/*
 * Drains GDK's pending events without blocking, then checks the name GDK gives for the screen's
 * window manager.
 */
#include "support/engine.hpp"

#include <gdk/gdkx.h>

#include <string>

namespace quillmark::testing {

bool toolkit_sees_window_manager() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const char* name = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
    return name && std::string(name) == "Openbox";
}

}  // namespace quillmark::testing
