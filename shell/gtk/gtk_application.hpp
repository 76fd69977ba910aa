#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>

namespace quillmark::shell::gtk {

// The program's GtkApplication, one on the desktop: a second launch activates the running one
// and ends with status 0 (without a session bus every launch runs on its own). No command-line
// handling is asked for, so the command line stays unread. It registers with the session
// manager, so the end of the desktop session ends it. A launch from the desktop that only
// activates it gets its busy cursor ended at once, and a launch still waiting for its window
// keeps its own. Gives a new reference.
GtkApplication* new_application(const std::string& identifier);

// Makes the application the one on the desktop, or finds the running one, which this launch then
// only activates. Waits at most `deadline` for the session bus and the running instance: a
// running instance that is stopped or hung would otherwise hold this launch for D-Bus's own
// timeout (25 s) and then let it end with nothing done. Gives the reason when it cannot settle
// which of the two this launch is.
std::optional<std::string> register_application(GtkApplication* application,
                                                std::chrono::milliseconds deadline);

}  // namespace quillmark::shell::gtk
