#include "shell/gtk/gtk_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>

#include "shell/gtk/guard.hpp"

namespace quillmark::shell::gtk {
namespace {

constexpr const char* kActionKey = "quillmark-menu-action";
constexpr const char* kPresentWindowAction = "present-window";

// The action's name without its group: the menu action's own name.
std::string short_name(MenuAction action) {
    return std::string(to_string(action));
}

constexpr MenuAction kWindowActions[] = {
    MenuAction::CloseWindow, MenuAction::Minimize,
    MenuAction::Zoom,        MenuAction::ToggleFullScreen,
    MenuAction::ZoomIn,      MenuAction::ZoomOut,
    MenuAction::ActualSize,  MenuAction::Undo,
    MenuAction::Redo,        MenuAction::Cut,
    MenuAction::Copy,        MenuAction::Paste,
    MenuAction::SelectAll,
};
constexpr MenuAction kApplicationActions[] = {MenuAction::About, MenuAction::Hide,
                                              MenuAction::Quit};

std::string label_of(std::string_view marked) {
    return toolkit_menu_text(marked, '_');
}

GObjectPtr<GSimpleAction> new_action(const char* name, const GVariantType* parameter,
                                     MenuAction action) {
    auto simple = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, parameter));
    g_object_set_data(G_OBJECT(simple.get()), kActionKey,
                      GINT_TO_POINTER(static_cast<int>(action) + 1));
    return simple;
}

MenuAction action_of(GSimpleAction* simple) {
    return static_cast<MenuAction>(
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(simple), kActionKey)) - 1);
}

// A menu model's submenu, in sections: a separator of the table starts a new section, and GTK
// draws one between sections that have items.
struct SubmenuBuilder {
    GObjectPtr<GMenu> menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    GObjectPtr<GMenu> section = GObjectPtr<GMenu>::adopt(g_menu_new());

    void end_section() {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = GObjectPtr<GMenu>::adopt(g_menu_new());
    }
};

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
    bool page_first =
        focus && WEBKIT_IS_WEB_VIEW(focus) && !(self->routing && self->routing->before_page(event));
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

void on_window_action(GSimpleAction* action, GVariant*, gpointer delegate) {
    guarded("a window's menu item",
            [&] { static_cast<WindowDelegate*>(delegate)->menu_action(action_of(action)); });
}

void on_application_action(GSimpleAction* action, GVariant*, gpointer delegate) {
    guarded("an application menu item",
            [&] { static_cast<ApplicationDelegate*>(delegate)->menu_action(action_of(action)); });
}

void on_present_window(GSimpleAction*, GVariant* parameter, gpointer delegate) {
    guarded("a window of the windows menu", [&] {
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
            static_cast<ApplicationDelegate*>(delegate)->window_chosen(
                g_variant_get_string(parameter, nullptr));
    });
}

}  // namespace

std::string action_name(MenuAction action) {
    return std::string(acts_on_window(action) ? "win." : "app.") + short_name(action);
}

std::string accelerator(const Shortcut& shortcut) {
    std::string text;
    if (shortcut.primary) text += "<Primary>";
    if (shortcut.shift) text += "<Shift>";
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
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (!gdk_keymap_get_entries_for_keyval(keymap, taken_key, &keys, &count)) continue;
        bool same_key = false;
        for (gint i = 0; i < count && !same_key; ++i)
            same_key = keys[i].keycode == event->hardware_keycode && keys[i].level == level;
        g_free(keys);
        if (same_key) return true;
    }
    return false;
}

ApplicationMenu::ApplicationMenu(GtkApplication* application, const Menu& menu,
                                 ApplicationDelegate& delegate)
    : m_application(application),
      m_delegate(delegate),
      m_menubar(GObjectPtr<GMenu>::adopt(g_menu_new())) {
    std::map<std::string, std::vector<std::string>> accelerators;
    for (const Submenu& submenu : menu.submenus) {
        // A submenu with nothing in it is left out of the bar rather than shown as a title
        // that opens nothing. The windows menu always has its list.
        if (submenu.items.empty() && submenu.role != Submenu::Role::Window) continue;
        SubmenuBuilder builder;
        for (const MenuItem& item : submenu.items) {
            if (item.kind == MenuItem::Kind::Separator) {
                builder.end_section();
                continue;
            }
            std::string name = action_name(item.action);
            g_menu_append(builder.section.get(), label_of(item.text).c_str(), name.c_str());
            // The first accelerator is the one the menu shows.
            std::vector<Shortcut> shortcuts;
            if (item.shortcut) {
                shortcuts.push_back(*item.shortcut);
                shortcuts.insert(shortcuts.end(), item.other_shortcuts.begin(),
                                 item.other_shortcuts.end());
            }
            for (const Shortcut& shortcut : shortcuts) {
                auto& list = accelerators[name];
                std::string accel = accelerator(shortcut);
                if (std::find(list.begin(), list.end(), accel) == list.end()) list.push_back(accel);
                if (shortcut.before_page) m_routing.take_before_page(shortcut);
            }
        }
        builder.end_section();
        if (submenu.role == Submenu::Role::Window) {
            m_window_list = GObjectPtr<GMenu>::adopt(g_menu_new());
            g_menu_append_section(builder.menu.get(), nullptr, G_MENU_MODEL(m_window_list.get()));
        }
        auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new_submenu(
            label_of(submenu.title).c_str(), G_MENU_MODEL(builder.menu.get())));
        if (!submenu.id.empty())
            g_menu_item_set_attribute(entry.get(), "id", "s", submenu.id.c_str());
        g_menu_append_item(m_menubar.get(), entry.get());
    }

    for (MenuAction action : kApplicationActions) {
        auto simple = new_action(short_name(action).c_str(), nullptr, action);
        m_signals.emplace_back(simple.get(),
                               g_signal_connect(simple.get(), "activate",
                                                G_CALLBACK(on_application_action), &m_delegate));
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(simple.get()));
        m_action_names.emplace_back(short_name(action));
    }
    {
        auto present = new_action(kPresentWindowAction, G_VARIANT_TYPE_STRING, MenuAction::About);
        m_signals.emplace_back(present.get(),
                               g_signal_connect(present.get(), "activate",
                                                G_CALLBACK(on_present_window), &m_delegate));
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(present.get()));
        m_action_names.emplace_back(kPresentWindowAction);
    }

    for (const auto& [name, list] : accelerators) {
        std::vector<const char*> texts;
        for (const auto& accel : list) texts.push_back(accel.c_str());
        texts.push_back(nullptr);
        gtk_application_set_accels_for_action(m_application, name.c_str(), texts.data());
    }
    // GTK takes a menu bar only from a registered application, which becomes one when its loop
    // starts; a second launch, which only activates the first, never gets that far.
    if (g_application_get_is_registered(G_APPLICATION(m_application))) {
        gtk_application_set_menubar(m_application, G_MENU_MODEL(m_menubar.get()));
    } else {
        m_signals.emplace_back(
            m_application,
            g_signal_connect(m_application, "startup",
                             G_CALLBACK(+[](GtkApplication* started, gpointer menubar) {
                                 gtk_application_set_menubar(started, G_MENU_MODEL(menubar));
                             }),
                             m_menubar.get()));
    }
}

ApplicationMenu::~ApplicationMenu() {
    m_signals.clear();
    for (const auto& name : m_action_names)
        g_action_map_remove_action(G_ACTION_MAP(m_application), name.c_str());
}

void ApplicationMenu::set_window_list(const std::vector<WindowListEntry>& windows) {
    if (!m_window_list) return;
    g_menu_remove_all(m_window_list.get());
    std::string action = std::string("app.") + kPresentWindowAction;
    for (const WindowListEntry& window : windows) {
        auto item =
            GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label_of(window.text).c_str(), nullptr));
        g_menu_item_set_action_and_target_value(item.get(), action.c_str(),
                                                g_variant_new_string(window.label.c_str()));
        g_menu_append_item(m_window_list.get(), item.get());
    }
}

GtkWidget* new_application_window(bool show_menubar, const KeyRouting* routing) {
    auto* window = static_cast<QuillmarkWindow*>(
        g_object_new(quillmark_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, "show-menubar",
                     show_menubar ? TRUE : FALSE, nullptr));
    window->routing = routing;
    return GTK_WIDGET(window);
}

void add_window_actions(GtkWidget* window, WindowDelegate& delegate,
                        std::vector<SignalConnection>& connections) {
    for (MenuAction action : kWindowActions) {
        auto simple = new_action(short_name(action).c_str(), nullptr, action);
        connections.emplace_back(
            simple.get(),
            g_signal_connect(simple.get(), "activate", G_CALLBACK(on_window_action), &delegate));
        g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(simple.get()));
    }
}

AboutDialog::~AboutDialog() {
    if (m_dialog) gtk_widget_destroy(m_dialog);
}

namespace {

GObjectPtr<GdkPixbuf> pixbuf_of(std::vector<uint8_t> pixels, int side) {
    auto* owned = new std::vector<uint8_t>(std::move(pixels));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4));
}

}  // namespace

// The logo at the size of a dialog's icon: the icon's drawing made at that size times the
// scale factor, sharp on any display; an icon that is only pixels is scaled to it.
void AboutDialog::set_logo() {
    if (!m_dialog) return;
    constexpr int kLogoSize = 64;
    auto* about = GTK_ABOUT_DIALOG(m_dialog);
    const config::RgbaImage& icon = m_facts.icon;
    if (m_facts.draw_icon) {
        int scale = std::max(1, gtk_widget_get_scale_factor(m_dialog));
        int side = kLogoSize * scale;
        auto logo = pixbuf_of(m_facts.draw_icon(static_cast<uint32_t>(side)), side);
        gtk_about_dialog_set_logo(about, logo.get());
        if (scale == 1) return;
        // A pixbuf is shown one pixel for one logical pixel; a surface that carries the scale
        // is shown at its logical size with every pixel of the drawing.
        auto* image = gtk_widget_get_template_child(m_dialog, GTK_TYPE_ABOUT_DIALOG, "logo_image");
        if (!image || !GTK_IS_IMAGE(image)) return;
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(
            logo.get(), scale, gtk_widget_get_window(m_dialog));
        gtk_image_set_from_surface(GTK_IMAGE(image), surface);
        cairo_surface_destroy(surface);
    } else if (icon.width && icon.height) {
        GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
        auto logo = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(pixbuf.get(), kLogoSize, kLogoSize, GDK_INTERP_BILINEAR));
        gtk_about_dialog_set_logo(about, logo.get());
    }
}

void AboutDialog::show(GtkApplication* application, const AboutFacts& facts) {
    if (!m_dialog) {
        m_dialog = gtk_about_dialog_new();
        g_object_add_weak_pointer(G_OBJECT(m_dialog), reinterpret_cast<gpointer*>(&m_dialog));
        // Its close button and Escape put it away; it comes back as it was.
        g_signal_connect(m_dialog, "response", G_CALLBACK(gtk_widget_hide), nullptr);
        g_signal_connect(m_dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
        // The application's shortcuts (Quit, Hide) reach it; it is none of the shell's windows.
        gtk_window_set_application(GTK_WINDOW(m_dialog), application);
        // Moved to a monitor of another scale, it draws its logo again for that one.
        g_signal_connect_swapped(m_dialog, "notify::scale-factor",
                                 G_CALLBACK(+[](AboutDialog* self) {
                                     guarded("the About dialog's scale", [&] { self->set_logo(); });
                                 }),
                                 this);
    }
    auto* about = GTK_ABOUT_DIALOG(m_dialog);
    gtk_about_dialog_set_program_name(about, facts.name.c_str());
    gtk_about_dialog_set_version(about, facts.version.c_str());
    gtk_about_dialog_set_copyright(about, facts.copyright ? facts.copyright->c_str() : nullptr);
    std::vector<const char*> authors;
    for (const auto& author : facts.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about, facts.authors.empty() ? nullptr : authors.data());
    m_facts = facts;
    set_logo();
    GtkWindow* parent = nullptr;
    for (GList* item = gtk_application_get_windows(application); item; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (GTK_IS_APPLICATION_WINDOW(window) && gtk_widget_get_visible(window)) {
            parent = GTK_WINDOW(window);
            break;
        }
    }
    gtk_window_set_transient_for(GTK_WINDOW(m_dialog), parent);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

}  // namespace quillmark::shell::gtk
