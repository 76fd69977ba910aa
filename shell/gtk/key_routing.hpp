#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/core/menu.hpp"

// Who has a key first in a window of the application: a focused web view, as in a browser, so
// that a page keeps its own Ctrl+Z, Ctrl+A or Ctrl+H, except for the shortcuts the shell takes
// before the page (Quit, Close Window: no page can keep the user in; Back and Forward, whose
// arrow keys the engine never hands on); and a focused text field of the window's own (the find
// bar's), which keeps its own Ctrl+V.
namespace quillmark::shell::gtk {

// A shortcut in GTK's accelerator syntax: "<Primary><Shift>z", "F11".
std::string accelerator(const Shortcut& shortcut);

// The shortcuts the shell takes before the page sees the key.
class KeyRouting {
  public:
    void take_before_page(const Shortcut& shortcut);
    bool before_page(const GdkEventKey* event) const;

  private:
    std::vector<std::pair<guint, GdkModifierType>> m_keys;
};

// A window of the application that shows the menu bar when asked to, and lets a focused web
// view have every key before the menu's shortcuts, except those `routing` takes before the
// page. The application is set on it later.
GtkWidget* new_application_window(bool show_menubar, const KeyRouting* routing);

}  // namespace quillmark::shell::gtk
