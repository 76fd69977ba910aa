#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "support/engine.hpp"

// What a person does in a browser window of the shell, and what it shows them: keys pressed as
// the toolkit hands them on from the display, and the window's own widgets found by their names.
namespace quillmark::testing {

// A key pressed and released in `toplevel`, as the display would report it: its hardware key
// and, from that, its value at the modifiers' level ("g" with Shift gives "G").
inline void press_key(GtkWidget* toplevel, guint keyval, GdkModifierType modifiers = {}) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    gint group = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
        group = keys[0].group;
    }
    g_free(keys);
    guint translated = keyval;
    if (keycode)
        gdk_keymap_translate_keyboard_state(keymap, keycode, modifiers, group, &translated, nullptr,
                                            nullptr, nullptr);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = translated;
        event->key.state = modifiers;
        event->key.hardware_keycode = keycode;
        event->key.group = static_cast<guint8>(group);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// Each character of `text` typed into `toplevel`.
inline void type_text(GtkWidget* toplevel, const std::string& text) {
    for (char c : text) press_key(toplevel, gdk_unicode_to_keyval(static_cast<guint32>(c)));
}

// The widget named `name` (gtk_widget_set_name) in `widget`'s tree, or nothing.
inline GtkWidget* named_widget(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = named_widget(GTK_WIDGET(child->data), name);
    g_list_free(children);
    return found;
}

// Shown, and inside a shown parent all the way up to its window.
inline bool shown(GtkWidget* widget) {
    return widget && gtk_widget_is_visible(widget);
}

inline bool action_enabled(GtkWindow* window, const char* action) {
    return g_action_group_get_action_enabled(G_ACTION_GROUP(window), action);
}

}  // namespace quillmark::testing
