#include "shell/find/gtk/find_bar.hpp"

#include "shell/core/menu.hpp"

namespace quillmark::shell::gtk {

using toolkit::guarded;
namespace {

std::string name_of(MenuAction action) {
    return std::string(to_string(action));
}

constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
    return button;
}

}  // namespace

FindBar::FindBar(GtkWidget* window, WebKitWebView* view)
    : m_view(view),
      m_controller(webkit_web_view_get_find_controller(view)),
      m_bar(GObjectPtr<GtkWidget>::adopt(gtk_search_bar_new())),
      m_entry(gtk_search_entry_new()),
      m_status(gtk_label_new("")),
      m_find(window, name_of(MenuAction::Find), [this] { open(); }),
      m_find_next(window, name_of(MenuAction::FindNext), [this] { step(FindMatches::Step::Next); }),
      m_find_previous(window, name_of(MenuAction::FindPrevious),
                      [this] { step(FindMatches::Step::Previous); }) {
    GtkWidget* previous = icon_button("go-up-symbolic", "Find Previous");
    GtkWidget* next = icon_button("go-down-symbolic", "Find Next");
    gtk_widget_set_name(m_bar.get(), "find-bar");
    gtk_widget_set_name(m_entry, "find-entry");
    gtk_widget_set_name(m_status, "find-status");
    gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 30);
    atk_object_set_name(gtk_widget_get_accessible(m_entry), "Find in page");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* linked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(linked), GTK_STYLE_CLASS_LINKED);
    gtk_box_pack_start(GTK_BOX(linked), m_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(linked), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(linked), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), linked, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), m_status, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_bar.get()), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_bar.get()), GTK_ENTRY(m_entry));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_bar.get()), TRUE);
    // Shown at once, not slid in: while it slides in, its entry is not yet on screen, and a key
    // typed right after Ctrl+F would reach a widget the toolkit cannot give it to.
    if (GtkWidget* revealer = gtk_bin_get_child(GTK_BIN(m_bar.get())); GTK_IS_REVEALER(revealer))
        gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_NONE);
    gtk_widget_show_all(m_bar.get());

    auto on = [this](gpointer instance, const char* signal, GCallback callback) {
        m_signals.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    on(m_entry, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
           guarded("the find bar's text", [&] { static_cast<FindBar*>(self)->search_changed(); });
       }));
    // Ctrl+G and Shift+Ctrl+G, which the entry has first while it has the focus.
    on(m_entry, "next-match", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
           guarded("the find bar's next match",
                   [&] { static_cast<FindBar*>(self)->step(FindMatches::Step::Next); });
       }));
    on(m_entry, "previous-match", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
           guarded("the find bar's previous match",
                   [&] { static_cast<FindBar*>(self)->step(FindMatches::Step::Previous); });
       }));
    // Enter finds the next match and Shift+Enter the previous one; the entry's own activation
    // knows no Shift.
    on(m_entry, "key-press-event",
       G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
           if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
               event->keyval != GDK_KEY_ISO_Enter)
               return FALSE;
           const bool shift = event->state & GDK_SHIFT_MASK;
           guarded("the find bar's Enter", [&] {
               static_cast<FindBar*>(self)->step(shift ? FindMatches::Step::Previous
                                                       : FindMatches::Step::Next);
           });
           return TRUE;
       }));
    on(previous, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
           guarded("the find bar's previous match",
                   [&] { static_cast<FindBar*>(self)->step(FindMatches::Step::Previous); });
       }));
    on(next, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
           guarded("the find bar's next match",
                   [&] { static_cast<FindBar*>(self)->step(FindMatches::Step::Next); });
       }));
    // Escape in the entry, or the bar's close button: the search mode ends.
    on(m_bar.get(), "notify::search-mode-enabled",
       G_CALLBACK(+[](GObject* bar, GParamSpec*, gpointer self) {
           if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) return;
           guarded("the find bar's closing", [&] { static_cast<FindBar*>(self)->closed(); });
       }));
    on(m_controller, "found-text",
       G_CALLBACK(+[](WebKitFindController*, guint count, gpointer self) {
           guarded("the find bar's matches", [&] {
               auto* me = static_cast<FindBar*>(self);
               me->m_matches.found(count);
               me->show_status();
           });
       }));
    on(m_controller, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
           guarded("the find bar's matches", [&] {
               auto* me = static_cast<FindBar*>(self);
               me->m_matches.not_found();
               me->show_status();
           });
       }));
    update_actions();
}

FindBar::~FindBar() {
    m_signals.clear();
    webkit_find_controller_search_finish(m_controller);
}

std::string FindBar::text() const {
    const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
    return text ? text : "";
}

// The bar empties its entry when it closes; it opens again on the text last searched for, as a
// browser's does, selected so that typing replaces it.
void FindBar::open() {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_bar.get()), TRUE);
    if (text().empty() && !m_last_text.empty())
        gtk_entry_set_text(GTK_ENTRY(m_entry), m_last_text.c_str());
    gtk_widget_grab_focus(m_entry);
    gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
}

void FindBar::search_changed() {
    if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_bar.get()))) return;
    // The text put back on opening, already searched by the step that opened the bar.
    if (!m_searched.empty() && text() == m_searched) return;
    step(FindMatches::Step::First);
}

void FindBar::step(FindMatches::Step step) {
    if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_bar.get()))) open();
    const std::string wanted = text();
    if (wanted.empty()) {
        m_searched.clear();
        m_matches.reset();
        webkit_find_controller_search_finish(m_controller);
        show_status();
        return;
    }
    // A step on a text the engine has not searched yet (typed a moment ago, or from before the
    // page changed) is a new search.
    if (step == FindMatches::Step::First || wanted != m_searched) {
        m_searched = wanted;
        m_last_text = wanted;
        update_actions();
        m_matches.reset();
        m_matches.asked(FindMatches::Step::First);
        webkit_find_controller_search(m_controller, wanted.c_str(), kFindOptions,
                                      kMostMatchesCounted);
        return;
    }
    m_matches.asked(step);
    if (step == FindMatches::Step::Next) {
        webkit_find_controller_search_next(m_controller);
    } else {
        webkit_find_controller_search_previous(m_controller);
    }
}

// The match stays selected in the page, which has the keyboard again.
void FindBar::closed() {
    webkit_find_controller_search_finish(m_controller);
    m_searched.clear();
    m_matches.reset();
    show_status();
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::page_changed() {
    if (m_searched.empty()) return;
    webkit_find_controller_search_finish(m_controller);
    m_searched.clear();
    m_matches.reset();
    show_status();
}

void FindBar::show_status() {
    gtk_label_set_text(GTK_LABEL(m_status), m_matches.status().c_str());
}

void FindBar::update_actions() {
    const bool has_text = !m_last_text.empty();
    m_find_next.set_enabled(has_text);
    m_find_previous.set_enabled(has_text);
}

}  // namespace quillmark::shell::gtk
