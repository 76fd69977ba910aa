#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/find/find_matches.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/window_action.hpp"

// Find in page: GTK's search bar over the page, with the engine's find controller behind it.
// It finds as the person types, ignoring case and wrapping around, tells "3 of 12" or "Not
// found", goes to the next match with Enter, Ctrl+G and Find Next and to the previous one with
// Shift+Enter, Shift+Ctrl+G and Find Previous, and closes on Escape leaving the match selected.
namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;
using toolkit::WindowAction;

class FindBar {
  public:
    // For `view` in `window`, both of which outlive this; its widget is to be packed above the
    // view. Find Next and Find Previous are greyed out until there is a text to find.
    FindBar(GtkWidget* window, WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    GtkWidget* widget() const { return m_bar.get(); }
    // The view committed another page: what was found belongs to the one before.
    void page_changed();

  private:
    void open();
    void step(FindMatches::Step step);
    void search_changed();
    void closed();
    void show_status();
    void update_actions();
    std::string text() const;

    WebKitWebView* m_view;
    WebKitFindController* m_controller;
    GObjectPtr<GtkWidget> m_bar;
    GtkWidget* m_entry;
    GtkWidget* m_status;
    FindMatches m_matches;
    // The text the engine was last asked to find; empty when there is no search.
    std::string m_searched;
    // The last text searched for, which Find Next and Find Previous search again.
    std::string m_last_text;
    WindowAction m_find;
    WindowAction m_find_next;
    WindowAction m_find_previous;
    std::vector<SignalConnection> m_signals;
};

}  // namespace quillmark::shell::gtk
