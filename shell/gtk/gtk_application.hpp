#pragma once

#include <gtk/gtk.h>

#include <string>

namespace quillmark::shell::gtk {

// The program's GtkApplication, one on the desktop: a second launch activates the running one
// and ends with status 0 (without a session bus every launch runs on its own). No command-line
// handling is asked for, so the command line stays unread. It registers with the session
// manager, so the end of the desktop session ends it. A launch from the desktop that only
// activates it gets its busy cursor ended at once, and a launch still waiting for its window
// keeps its own. Gives a new reference.
GtkApplication* new_application(const std::string& identifier);

}  // namespace quillmark::shell::gtk
