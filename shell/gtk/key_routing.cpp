#include "shell/gtk/key_routing.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/glib/owned.hpp"

namespace quillmark::shell::gtk {
namespace {

// The key press of a window of the application. GTK's own order is the window's shortcuts
// first, then the focused widget; a web view gets keys first here, as the engine gives them to
// the page first in a browser, so that a page's own Ctrl+Z, Ctrl+A or Ctrl+H keep working. The
// engine hands a key back to the window when neither the page nor its own editing commands
// used it, and only then do the menu's shortcuts act on it.
struct QuillmarkWindow {
    GtkApplicationWindow parent_instance;
    const KeyRouting* routing;
};
struct QuillmarkWindowClass {
    GtkApplicationWindowClass parent_class;
};

G_DEFINE_TYPE(QuillmarkWindow, quillmark_window, GTK_TYPE_APPLICATION_WINDOW)

gboolean quillmark_window_key_press(GtkWidget* widget, GdkEventKey* event) {
    auto* self = reinterpret_cast<QuillmarkWindow*>(widget);
    GtkWindow* window = GTK_WINDOW(widget);
    GtkWidget* focus = gtk_window_get_focus(window);
    // A text field of the window's own (the find bar's) has its keys first as well: its Ctrl+V
    // or Ctrl+A is its own, not the page's through the menu.
    bool page_first = focus && (WEBKIT_IS_WEB_VIEW(focus) || GTK_IS_EDITABLE(focus)) &&
                      !(self->routing && self->routing->before_page(event));
    if (!page_first)
        return GTK_WIDGET_CLASS(quillmark_window_parent_class)->key_press_event(widget, event);
    // The engine takes the key the first time and gives it back through the toolkit when it is
    // left unused; the second time the web view lets it pass.
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    if (gtk_window_activate_key(window, event)) return TRUE;
    return gtk_bindings_activate_event(G_OBJECT(widget), event);
}

void quillmark_window_init(QuillmarkWindow* self) {
    self->routing = nullptr;
}

void quillmark_window_class_init(QuillmarkWindowClass* klass) {
    GTK_WIDGET_CLASS(klass)->key_press_event = quillmark_window_key_press;
}

}  // namespace

std::string accelerator(const Shortcut& shortcut) {
    std::string text;
    if (shortcut.primary) text += "<Primary>";
    if (shortcut.shift) text += "<Shift>";
    if (shortcut.alt) text += "<Alt>";
    return text + shortcut.key;
}

void KeyRouting::take_before_page(const Shortcut& shortcut) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator(shortcut).c_str(), &key, &modifiers);
    if (key) m_keys.emplace_back(gdk_keyval_to_lower(key), modifiers);
}

bool KeyRouting::before_page(const GdkEventKey* event) const {
    guint key = gdk_keyval_to_lower(event->keyval);
    auto modifiers =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    // As GTK matches its accelerators: the key's own value, or else the hardware key that gives
    // the shortcut's value in another group at the same level. With a Russian or Greek layout
    // active the key of Q gives Cyrillic_shorti or a semicolon, and the menu's shortcut still
    // acts on Ctrl with it: the page must not have it first there either.
    GdkDisplay* display =
        event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    int level = -1;
    if (keymap && !gdk_keymap_translate_keyboard_state(
                      keymap, event->hardware_keycode, static_cast<GdkModifierType>(event->state),
                      event->group, nullptr, nullptr, &level, nullptr))
        level = -1;
    for (const auto& [taken_key, taken_modifiers] : m_keys) {
        if (taken_modifiers != modifiers) continue;
        if (taken_key == key) return true;
        if (level < 0) continue;
        glib::GOwned<GdkKeymapKey, g_free> keys;
        gint count = 0;
        if (!gdk_keymap_get_entries_for_keyval(keymap, taken_key, glib::out(keys), &count))
            continue;
        bool same_key = false;
        for (gint i = 0; i < count && !same_key; ++i)
            same_key =
                keys.get()[i].keycode == event->hardware_keycode && keys.get()[i].level == level;
        if (same_key) return true;
    }
    return false;
}

GtkWidget* new_application_window(bool show_menubar, const KeyRouting* routing) {
    auto* window = static_cast<QuillmarkWindow*>(
        g_object_new(quillmark_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, "show-menubar",
                     show_menubar ? TRUE : FALSE, nullptr));
    window->routing = routing;
    return GTK_WIDGET(window);
}

}  // namespace quillmark::shell::gtk
