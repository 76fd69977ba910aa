/*
 * Turns the program's menu table into a GTK menu model, with GActions behind its items and
 * accelerators on the application. The constructor of ApplicationMenu walks the table once,
 * filling the model, the accelerator lists and the key routing together, then registers the
 * application's actions and hands over the menu bar. Items refer to actions by prefixed name, so a
 * "win." item works only in a window that has been through add_window_actions. An activated action
 * finds its MenuAction in data attached to it and passes that to the delegate. The windows menu
 * differs: its items share one action and carry the chosen window's label as the target.
 */
#include "shell/gtk/menu_bar.hpp"

#include <algorithm>
#include <map>

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::guarded;
using toolkit::SignalConnection;

namespace {

constexpr const char* kActionKey = "quillmark-menu-action";
constexpr const char* kPresentWindowAction = "present-window";

// The action's name without its group: the menu action's own name.
std::string short_name(MenuAction action) {
    return std::string(to_string(action));
}

// The actions each window gets in its own action map. Items find them there only if action_name
// gives the same actions the "win." prefix, so this list and acts_on_window have to agree.
constexpr MenuAction kWindowActions[] = {
    MenuAction::CloseWindow,    MenuAction::Minimize,
    MenuAction::ToggleMaximize, MenuAction::ToggleFullScreen,
    MenuAction::ZoomIn,         MenuAction::ZoomOut,
    MenuAction::ActualSize,     MenuAction::Undo,
    MenuAction::Redo,           MenuAction::Cut,
    MenuAction::Copy,           MenuAction::Paste,
    MenuAction::SelectAll,
};
constexpr MenuAction kApplicationActions[] = {MenuAction::About, MenuAction::Hide,
                                              MenuAction::Quit};

// GTK reads an underscore in a menu label as the mark of the mnemonic letter, hence the marker
// passed here.
std::string label_of(std::string_view marked) {
    return toolkit_menu_text(marked, '_');
}

GObjectPtr<GSimpleAction> new_action(const char* name, const GVariantType* parameter,
                                     MenuAction action) {
    auto simple = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, parameter));
    // The value is stored one higher because GObject treats a null data pointer as no data: an
    // enumerator of 0 is kept as 1, and action_of takes the 1 off again.
    g_object_set_data(G_OBJECT(simple.get()), kActionKey,
                      GINT_TO_POINTER(static_cast<int>(action) + 1));
    return simple;
}

// Valid only for actions made by new_action. Without the stored data the lookup gives 0 and the
// result would be -1, which is why the present-window action has a handler of its own.
MenuAction action_of(GSimpleAction* simple) {
    return static_cast<MenuAction>(
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(simple), kActionKey)) - 1);
}

// A menu model's submenu, in sections: a separator of the table starts a new section, and GTK
// draws one between sections that have items.
struct SubmenuBuilder {
    GObjectPtr<GMenu> menu = GObjectPtr<GMenu>::adopt(g_menu_new());
    GObjectPtr<GMenu> section = GObjectPtr<GMenu>::adopt(g_menu_new());

    // An empty section is dropped, so leading, trailing or doubled separators leave no trace. The
    // menu holds its own reference to an appended section, so replacing the builder's pointer
    // doesn't free it.
    void end_section() {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = GObjectPtr<GMenu>::adopt(g_menu_new());
    }
};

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
        // The string belongs to the variant and is borrowed for the call; an activation without a
        // string target is ignored.
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
            static_cast<ApplicationDelegate*>(delegate)->window_chosen(
                g_variant_get_string(parameter, nullptr));
    });
}

}  // namespace

// The prefix tells GTK which action map to search, the window's or the application's. The maps
// themselves hold the bare short_name, so both forms must come from the same text.
std::string action_name(MenuAction action) {
    return std::string(acts_on_window(action) ? "win." : "app.") + short_name(action);
}

ApplicationMenu::ApplicationMenu(GtkApplication* application, const Menu& menu,
                                 ApplicationDelegate& delegate)
    : m_application(application),
      m_delegate(delegate),
      m_menubar(GObjectPtr<GMenu>::adopt(g_menu_new())) {
    // Collected per action first, since setting accelerators replaces the action's earlier list:
    // two items with the same action, one on F11 and one on Ctrl+F, need a single call with both.
    std::map<std::string, std::vector<std::string>> accelerators;
    // The first accelerator is the one the menu shows.
    auto add_shortcuts = [&](const MenuItem& item) {
        std::string name = action_name(item.action);
        std::vector<Shortcut> shortcuts;
        // Further shortcuts count only when the item has a main one, which goes in ahead of them.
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
    };
    for (const MenuItem& item : menu.unlisted) add_shortcuts(item);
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
            g_menu_append(builder.section.get(), label_of(item.text).c_str(),
                          action_name(item.action).c_str());
            add_shortcuts(item);
        }
        // The last section has no separator after it, so it is closed here.
        builder.end_section();
        if (submenu.role == Submenu::Role::Window) {
            // Appended while still empty; the model is live, so set_window_list can fill this same
            // object later and the menu follows.
            m_window_list = GObjectPtr<GMenu>::adopt(g_menu_new());
            g_menu_append_section(builder.menu.get(), nullptr, G_MENU_MODEL(m_window_list.get()));
        }
        auto entry = GObjectPtr<GMenuItem>::adopt(g_menu_item_new_submenu(
            label_of(submenu.title).c_str(), G_MENU_MODEL(builder.menu.get())));
        if (!submenu.id.empty())
            g_menu_item_set_attribute(entry.get(), "id", "s", submenu.id.c_str());
        // The menu copies the item's attributes and links, so the entry may be released at the end
        // of the round.
        g_menu_append_item(m_menubar.get(), entry.get());
    }

    for (MenuAction action : kApplicationActions) {
        auto simple = new_action(short_name(action).c_str(), nullptr, action);
        m_signals.emplace_back(simple.get(),
                               g_signal_connect(simple.get(), "activate",
                                                G_CALLBACK(on_application_action), &m_delegate));
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(simple.get()));
        // Kept for the destructor, which removes the actions by bare name.
        m_action_names.emplace_back(short_name(action));
    }
    {
        // No menu action: the windows menu's items name the window to present.
        auto present = GObjectPtr<GSimpleAction>::adopt(
            g_simple_action_new(kPresentWindowAction, G_VARIANT_TYPE_STRING));
        m_signals.emplace_back(present.get(),
                               g_signal_connect(present.get(), "activate",
                                                G_CALLBACK(on_present_window), &m_delegate));
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(present.get()));
        m_action_names.emplace_back(kPresentWindowAction);
    }

    for (const auto& [name, list] : accelerators) {
        std::vector<const char*> texts;
        for (const auto& accel : list) texts.push_back(accel.c_str());
        // GTK expects a null-terminated array. The pointers borrow from the strings in the map,
        // which outlives the call.
        texts.push_back(nullptr);
        gtk_application_set_accels_for_action(m_application, name.c_str(), texts.data());
    }
    // GTK takes a menu bar only from a registered application, which becomes one when its loop
    // starts; a second launch, which only activates the first, never gets that far.
    if (g_application_get_is_registered(G_APPLICATION(m_application))) {
        gtk_application_set_menubar(m_application, G_MENU_MODEL(m_menubar.get()));
    } else {
        // The handler holds a bare pointer to the menu bar, so this connection must go before
        // m_menubar does.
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
    // Handlers go first, so that nothing still holding one of the actions can reach the delegate
    // afterwards. The application must still exist here, as its action map is used next.
    m_signals.clear();
    for (const auto& name : m_action_names)
        g_action_map_remove_action(G_ACTION_MAP(m_application), name.c_str());
}

void ApplicationMenu::set_window_list(const std::vector<WindowListEntry>& windows) {
    // Null when the table had no submenu with the Window role.
    if (!m_window_list) return;
    g_menu_remove_all(m_window_list.get());
    std::string action = std::string("app.") + kPresentWindowAction;
    for (const WindowListEntry& window : windows) {
        auto item =
            GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label_of(window.text).c_str(), nullptr));
        // The target is set as a value, not written into the action's name, so a label needs no
        // escaping. An entry labelled "notes" ends in window_chosen("notes"), whatever text it
        // shows. The item takes over the floating variant.
        g_menu_item_set_action_and_target_value(item.get(), action.c_str(),
                                                g_variant_new_string(window.label.c_str()));
        g_menu_append_item(m_window_list.get(), item.get());
    }
}

// The window must be an action map, as a GtkApplicationWindow is. The handlers keep the delegate's
// bare address, so the connections have to be dropped before the delegate is destroyed.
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

}  // namespace quillmark::shell::gtk
