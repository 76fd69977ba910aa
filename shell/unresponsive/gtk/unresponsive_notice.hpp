#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "shell/glib/owned.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/unresponsive/stuck_page.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;

// The notice above a page that does not respond (see StuckPage): GTK's info bar with the
// application's name, that the page is not responding, and two buttons. "Wait" is the default
// and takes the keyboard focus when the notice comes (Enter and Escape press it), as it loses
// nothing; "Reload" ends the page's content process, whose end the window answers as every other
// one, with a reload. Both reach a screen reader by their names.
class UnresponsiveNotice {
  public:
    // Watches `web_view` and keeps the notice at the top of `above_page`, a vertical box of the
    // view's window that holds the view below it.
    UnresponsiveNotice(GtkWidget* web_view, GtkBox* above_page);
    ~UnresponsiveNotice();
    UnresponsiveNotice(const UnresponsiveNotice&) = delete;
    UnresponsiveNotice& operator=(const UnresponsiveNotice&) = delete;

  private:
    void on_response(int response);
    // Shows or hides the notice as StuckPage says, and looks again when it says to.
    void update();
    void hide();

    GtkWidget* m_web_view;
    GObjectPtr<GtkWidget> m_bar;
    GtkWidget* m_wait = nullptr;
    StuckPage m_stuck;
    glib::SourceId m_timer;
    std::vector<SignalConnection> m_signals;
};

}  // namespace quillmark::shell::gtk
