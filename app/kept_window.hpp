#pragma once

#include <string>

#include "config/context.hpp"
#include "shell/core/app.hpp"
#include "shell/window_state/window_state.hpp"

// The main window as the user left it: its size, whether it was maximised and its page's zoom
// level, kept in one small key file of the user's configuration folder
// ($XDG_CONFIG_HOME/<identifier>/window-state.ini). Full screen and position are not kept: the
// window manager places windows.
namespace quillmark::app {

// Where this user's copy is kept.
std::string kept_window_file();

// The main window's definition with the kept size and maximised state: restored before the
// window is first shown, never below the definition's minimum (the toolkit also keeps it within
// the monitor), still centred as the definition says.
void restore_main_window(config::Context& context, const shell::KeptWindow& kept);
// The main window's page at the kept zoom level; the splash window is never zoomed.
void restore_main_zoom(const shell::AppHandle& app, const shell::KeptWindow& kept);

// Writes the main window's state into `file` when the main window is about to close and when
// the program ends with it still there, once it has been shown. A file that cannot be written
// leaves the state unkept, said once in the log and nowhere else.
void keep_main_window(const shell::AppHandle& app, const shell::RunEvent& event,
                      const std::string& file);

}  // namespace quillmark::app
