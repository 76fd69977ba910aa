#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/backend.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/menu.hpp"

// The application menu on GTK: a menu model shown as the menu bar of every window that has a
// title bar, GActions behind its items ("app." for the application's, "win." for a window's),
// and the items' shortcuts as the application's accelerators.
namespace quillmark::shell::gtk {

// The action behind a menu action, "app.quit" or "win.close-window" say.
std::string action_name(MenuAction action);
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

// A window of the application that shows the menu bar when asked to, and lets a focused web
// view have every key before the menu's shortcuts, except those taken before the page. The
// application is set on it later.
GtkWidget* new_application_window(bool show_menubar, const KeyRouting* routing);

// Adds the actions of the items that act on a window to `window`; each reports to `delegate`
// until its connection in `connections` goes.
void add_window_actions(GtkWidget* window, WindowDelegate& delegate,
                        std::vector<SignalConnection>& connections);

// The standard GTK About dialog, one for the application: opening it again presents the same
// dialog. Not a window of the program: the shell does not count it, and it goes with this.
class AboutDialog {
  public:
    AboutDialog() = default;
    ~AboutDialog();
    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

    // Transient for the application's most recently focused window that is shown.
    void show(GtkApplication* application, const AboutFacts& facts);
    GtkWidget* widget() const { return m_dialog; }

  private:
    void set_logo();

    GtkWidget* m_dialog = nullptr;  // cleared by GTK when the dialog is destroyed
    AboutFacts m_facts;
};

}  // namespace quillmark::shell::gtk
