#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>

#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::toolkit {

// An action of a window's own ("win." + `name` in the menu and its accelerators) that calls
// `activated`, greyed out in the menu while it is disabled. It goes from the window with its
// holder, which must go before the window is destroyed.
class WindowAction {
  public:
    WindowAction(GtkWidget* window, const std::string& name, std::function<void()> activated)
        : m_window(window),
          m_name(name),
          m_activated(std::move(activated)),
          m_action(GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr))),
          m_connection(m_action.get(), g_signal_connect(m_action.get(), "activate",
                                                        G_CALLBACK(on_activate), this)) {
        g_action_map_add_action(G_ACTION_MAP(m_window), G_ACTION(m_action.get()));
    }
    ~WindowAction() {
        m_connection.disconnect();
        g_action_map_remove_action(G_ACTION_MAP(m_window), m_name.c_str());
    }
    WindowAction(const WindowAction&) = delete;
    WindowAction& operator=(const WindowAction&) = delete;

    void set_enabled(bool enabled) { g_simple_action_set_enabled(m_action.get(), enabled); }
    bool enabled() const { return g_action_get_enabled(G_ACTION(m_action.get())); }

  private:
    static void on_activate(GSimpleAction*, GVariant*, gpointer self) {
        guarded("a window's action", [&] { static_cast<WindowAction*>(self)->m_activated(); });
    }

    GtkWidget* m_window;
    std::string m_name;
    std::function<void()> m_activated;
    GObjectPtr<GSimpleAction> m_action;
    SignalConnection m_connection;
};

}  // namespace quillmark::shell::toolkit
