#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/core/backend.hpp"
#include "shell/core/menu.hpp"
#include "shell/gtk/key_routing.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

// The application menu on GTK: a menu model shown as the menu bar of every window that has a
// title bar, GActions behind its items ("app." for the application's, "win." for a window's),
// and the items' shortcuts as the application's accelerators.
namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

using toolkit::SignalConnection;

// The action behind a menu action, "app.quit" or "win.close-window" say.
std::string action_name(MenuAction action);

// The menu installed in the application: its model, the application's actions and every
// accelerator. Windows add their own actions (add_window_actions).
class ApplicationMenu {
  public:
    ApplicationMenu(GtkApplication* application, const Menu& menu, ApplicationDelegate& delegate);
    ~ApplicationMenu();
    ApplicationMenu(const ApplicationMenu&) = delete;
    ApplicationMenu& operator=(const ApplicationMenu&) = delete;

    void set_window_list(const std::vector<WindowListEntry>& windows);
    const KeyRouting& routing() const { return m_routing; }

  private:
    void add_action(const char* name, const GVariantType* parameter, GCallback callback);

    GtkApplication* m_application;
    ApplicationDelegate& m_delegate;
    GObjectPtr<GMenu> m_menubar;
    // The section of the windows menu that lists the program's windows.
    GObjectPtr<GMenu> m_window_list;
    std::vector<std::string> m_action_names;
    std::vector<SignalConnection> m_signals;
    KeyRouting m_routing;
};

// Adds the actions of the items that act on a window to `window`; each reports to `delegate`
// until its connection in `connections` goes.
void add_window_actions(GtkWidget* window, WindowDelegate& delegate,
                        std::vector<SignalConnection>& connections);

}  // namespace quillmark::shell::gtk
