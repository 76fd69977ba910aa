#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/context.hpp"

// The application menu as data: what the shell installs in the menu bar, without a toolkit. A
// backend renders it with its own widgets and reports the items that are chosen; none of them
// reaches the program's own code.
namespace quillmark::shell {

// What an item does. Every one is a standard action of the shell.
enum class MenuAction {
    // The application.
    About,  // opens the About dialog
    Hide,   // minimises every window of the program
    Quit,   // ends the program at once with status 0; nothing can refuse it
    // The focused window.
    CloseWindow,       // asks it to close, as its close button does
    Minimize,          // minimises it
    ToggleMaximize,    // "Zoom": maximises it, or restores it when it is maximised
    ToggleFullScreen,  // puts it in full screen, or takes it out
    // Its page's zoom, when its definition lets the keys zoom it (zoom_hotkeys_enabled).
    ZoomIn,      // one step up the zoom ladder
    ZoomOut,     // one step down
    ActualSize,  // back to 100 %
    // Whatever has the keyboard focus in the focused window: the page element in its web view.
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    // The focused window's page, as a browser window has them; carried out by the backend's
    // window, which knows the page's history and its find bar, and greyed out where they
    // cannot act (Back with nothing to go back to, say).
    Reload,
    ReloadBypassingCache,  // Shift with the reload keys: the network's copy, not the cache's
    Back,
    Forward,
    Find,          // opens the find bar
    FindNext,      // the next match of the find bar's text, after the last one
    FindPrevious,  // the one before, after the first match the last
    Print,         // the engine's print dialog
};

// What an editing item does to whatever has the keyboard focus in a window.
enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The editing items, and the command each gives what has the focus in the focused window.
inline constexpr std::pair<MenuAction, EditCommand> kEditActions[] = {
    {MenuAction::Undo, EditCommand::Undo},   {MenuAction::Redo, EditCommand::Redo},
    {MenuAction::Cut, EditCommand::Cut},     {MenuAction::Copy, EditCommand::Copy},
    {MenuAction::Paste, EditCommand::Paste}, {MenuAction::SelectAll, EditCommand::SelectAll},
};
std::optional<EditCommand> edit_command(MenuAction action);

// True for the actions that act on the focused window (or on what has the focus in it).
bool acts_on_window(MenuAction action);
std::string_view to_string(MenuAction action);

// A key with modifiers. "Primary" is the platform's command key: Ctrl on this desktop.
struct Shortcut {
    bool primary = false;
    bool shift = false;
    bool alt = false;
    std::string key;  // a key name: a lower-case letter, a digit, or a key's name ("F11", "plus")
    // Taken by the shell before the page sees the key. Every other shortcut reaches the page
    // first, and acts only when neither the page nor the engine has a use for the key.
    bool before_page = false;

    bool operator==(const Shortcut&) const = default;
};

// "Primary+Shift+Z", "Alt+Left", "F11".
std::string to_string(const Shortcut& shortcut);

struct MenuItem {
    enum class Kind { Action, Separator };
    Kind kind = Kind::Action;
    // With mnemonic markers: "&" before the mnemonic character, "&&" for a literal "&".
    std::string text;
    MenuAction action = MenuAction::About;
    std::optional<Shortcut> shortcut;
    // Further keys for the same item, not shown in the menu: the keypad's, say.
    std::vector<Shortcut> other_shortcuts;
};

struct Submenu {
    // What the platform does with a submenu besides showing it.
    enum class Role {
        None,
        Application,  // the application's own submenu, titled with the package name
        Window,       // the windows menu: the platform lists the program's windows after its items
        Help,         // the help menu: the platform may add its help search
    };
    std::string title;  // with mnemonic markers
    Role role = Role::None;
    // The shell's internal identifier, by which the windows and help menus are found.
    std::string id;
    std::vector<MenuItem> items;
};

struct Menu {
    std::vector<Submenu> submenus;
    // Actions reached by their shortcuts alone: shown in no submenu.
    std::vector<MenuItem> unlisted;
};

inline constexpr std::string_view kWindowMenuId = "quillmark.window-menu";
inline constexpr std::string_view kHelpMenuId = "quillmark.help-menu";

// The shell's default application menu for an application whose package is named
// `package_name`, when the system reports the running application's name as `reported_name`
// (nothing when it reports none).
Menu default_menu(std::string_view package_name, std::optional<std::string_view> reported_name);

// A text shown as it is, made safe to use as a marked text: every "&" doubled.
std::string literal_menu_text(std::string_view text);
// The text as displayed: markers removed, "&&" shown as "&".
std::string displayed_menu_text(std::string_view marked);
// The marked text in the syntax of a toolkit that puts `marker` before the mnemonic character
// and doubles it for a literal one (GTK: '_'). A trailing "&" is dropped, and so is a marker
// before a character that the toolkit cannot use as a mnemonic (its own marker).
std::string toolkit_menu_text(std::string_view marked, char marker);

// An entry of the windows menu's list of the program's open windows: choosing it presents the
// window.
struct WindowListEntry {
    std::string label;
    std::string text;  // marked: the window's title, shown as it is
    bool operator==(const WindowListEntry&) const = default;
};

// The facts the About dialog shows.
struct AboutFacts {
    std::string name;
    std::string version;
    std::optional<std::string> copyright;  // left out when absent
    std::vector<std::string> authors;      // none when the bundle names no publisher
    config::RgbaImage icon;
    // The same icon drawn from its vector description at `side` pixels square (RGBA, as `icon`),
    // when it is a drawing; nothing for an icon that is only pixels.
    std::function<std::vector<uint8_t>(uint32_t side)> draw_icon;
};

AboutFacts about_facts(const config::Context& context);

}  // namespace quillmark::shell
