#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/window_action.hpp"

// What a browser window does with its page besides showing it: reload (from the cache or the
// network), back, forward and print, as the window's own actions behind the menu's items and
// their keys, each greyed out while it cannot act, and the mouse's back and forward buttons.
namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;
using toolkit::WindowAction;

class PageActions {
  public:
    // For `view` in `window`, both of which outlive this.
    PageActions(GtkWidget* window, WebKitWebView* view);
    PageActions(const PageActions&) = delete;
    PageActions& operator=(const PageActions&) = delete;

  private:
    void update();
    void print();

    GtkWidget* m_window;
    WebKitWebView* m_view;
    WindowAction m_reload;
    WindowAction m_reload_bypassing_cache;
    WindowAction m_back;
    WindowAction m_forward;
    WindowAction m_print;
    std::vector<SignalConnection> m_signals;
};

}  // namespace quillmark::shell::gtk
