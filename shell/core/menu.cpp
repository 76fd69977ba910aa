#include "shell/core/menu.hpp"

namespace quillmark::shell {
namespace {

MenuItem item(std::string text, MenuAction action, std::optional<Shortcut> shortcut = {},
              std::vector<Shortcut> other_shortcuts = {}) {
    return MenuItem{MenuItem::Kind::Action, std::move(text), action, std::move(shortcut),
                    std::move(other_shortcuts)};
}

MenuItem separator() {
    return MenuItem{MenuItem::Kind::Separator, {}, MenuAction::About, {}, {}};
}

Shortcut primary(std::string key, bool before_page = false) {
    return Shortcut{true, false, false, std::move(key), before_page};
}

Shortcut primary_shift(std::string key) {
    return Shortcut{true, true, false, std::move(key), false};
}

Shortcut plain(std::string key) {
    return Shortcut{false, false, false, std::move(key), false};
}

Shortcut shift(std::string key) {
    return Shortcut{false, true, false, std::move(key), false};
}

Shortcut alt(std::string key, bool before_page = false) {
    return Shortcut{false, false, true, std::move(key), before_page};
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

// "About", "Hide", "Quit", followed by the reported name when there is one.
std::string with_name(std::string_view verb, const std::string& name) {
    if (name.empty()) return std::string(verb);
    return std::string(verb) + " " + literal_menu_text(name);
}

}  // namespace

bool acts_on_window(MenuAction action) {
    switch (action) {
        case MenuAction::About:
        case MenuAction::Hide:
        case MenuAction::Quit:
            return false;
        default:
            return true;
    }
}

std::optional<EditCommand> edit_command(MenuAction action) {
    for (const auto& [menu_action, command] : kEditActions) {
        if (menu_action == action) return command;
    }
    return std::nullopt;
}

std::string_view to_string(MenuAction action) {
    switch (action) {
        case MenuAction::About:
            return "about";
        case MenuAction::Hide:
            return "hide";
        case MenuAction::Quit:
            return "quit";
        case MenuAction::CloseWindow:
            return "close-window";
        case MenuAction::Minimize:
            return "minimize";
        case MenuAction::ToggleMaximize:
            return "toggle-maximize";
        case MenuAction::ToggleFullScreen:
            return "toggle-full-screen";
        case MenuAction::ZoomIn:
            return "zoom-in";
        case MenuAction::ZoomOut:
            return "zoom-out";
        case MenuAction::ActualSize:
            return "actual-size";
        case MenuAction::Undo:
            return "undo";
        case MenuAction::Redo:
            return "redo";
        case MenuAction::Cut:
            return "cut";
        case MenuAction::Copy:
            return "copy";
        case MenuAction::Paste:
            return "paste";
        case MenuAction::SelectAll:
            return "select-all";
        case MenuAction::Reload:
            return "reload";
        case MenuAction::ReloadBypassingCache:
            return "reload-bypassing-cache";
        case MenuAction::Back:
            return "back";
        case MenuAction::Forward:
            return "forward";
        case MenuAction::Find:
            return "find";
        case MenuAction::FindNext:
            return "find-next";
        case MenuAction::FindPrevious:
            return "find-previous";
        case MenuAction::Print:
            return "print";
    }
    return "unknown";
}

std::string to_string(const Shortcut& shortcut) {
    std::string text;
    if (shortcut.primary) text += "Primary+";
    if (shortcut.shift) text += "Shift+";
    if (shortcut.alt) text += "Alt+";
    if (shortcut.key.size() == 1) {
        char c = shortcut.key[0];
        text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    } else {
        text += shortcut.key;
    }
    return text;
}

// The application's menu: Ctrl as the command key, F11 (GNOME's key) for full screen, a
// browser's keys for the page's zoom (Ctrl+Plus also without Shift, as Ctrl+=, and on the
// keypad), and a browser's keys for the page: F5 and Ctrl+R reload (Shift with them bypasses the
// cache), Alt+Left and Alt+Right go back and forward, Ctrl+F, Ctrl+G and Shift+Ctrl+G find,
// Ctrl+P prints. Quitting and closing a window are taken before the page, so that no page can
// keep the user in, and act even while the page is busy. So are Back and Forward: the engine
// takes every arrow key a page leaves, with any modifier, to scroll, and would never hand them
// on. Every other shortcut is the page's first, so that an editor keeps its own Ctrl+F or Ctrl+P.
Menu default_menu(std::string_view package_name, std::optional<std::string_view> reported_name) {
    std::string name = reported_name ? trimmed(*reported_name) : std::string();
    Menu menu;
    menu.submenus = {
        Submenu{literal_menu_text(package_name),
                Submenu::Role::Application,
                {},
                {
                    item(with_name("About", name), MenuAction::About),
                    separator(),
                    item(with_name("Hide", name), MenuAction::Hide, primary("h")),
                    separator(),
                    item(with_name("Quit", name), MenuAction::Quit, primary("q", true)),
                }},
        Submenu{"File",
                Submenu::Role::None,
                {},
                {
                    item("&Print…", MenuAction::Print, primary("p")),
                    separator(),
                    item("C&lose Window", MenuAction::CloseWindow, primary("w", true)),
                }},
        Submenu{"Edit",
                Submenu::Role::None,
                {},
                {
                    item("Undo", MenuAction::Undo, primary("z")),
                    item("Redo", MenuAction::Redo, primary_shift("z")),
                    separator(),
                    item("Cu&t", MenuAction::Cut, primary("x")),
                    item("&Copy", MenuAction::Copy, primary("c")),
                    item("&Paste", MenuAction::Paste, primary("v")),
                    item("Select &All", MenuAction::SelectAll, primary("a")),
                    separator(),
                    item("&Find…", MenuAction::Find, primary("f")),
                    item("Find &Next", MenuAction::FindNext, primary("g")),
                    item("Find Pre&vious", MenuAction::FindPrevious, primary_shift("g")),
                }},
        Submenu{
            "View",
            Submenu::Role::None,
            {},
            {
                item("&Reload", MenuAction::Reload, primary("r"), {plain("F5")}),
                item("&Back", MenuAction::Back, alt("Left", true)),
                item("&Forward", MenuAction::Forward, alt("Right", true)),
                separator(),
                item("Zoom &In", MenuAction::ZoomIn, primary("plus"),
                     {primary("equal"), primary("KP_Add")}),
                item("Zoom &Out", MenuAction::ZoomOut, primary("minus"), {primary("KP_Subtract")}),
                item("Actual &Size", MenuAction::ActualSize, primary("0"), {primary("KP_0")}),
                separator(),
                item("Toggle Full Screen", MenuAction::ToggleFullScreen, plain("F11")),
            }},
        Submenu{"Window",
                Submenu::Role::Window,
                std::string(kWindowMenuId),
                {
                    item("&Minimize", MenuAction::Minimize, primary("m")),
                    item("Zoom", MenuAction::ToggleMaximize),
                    separator(),
                    item("C&lose Window", MenuAction::CloseWindow, primary("w", true)),
                }},
        Submenu{"Help", Submenu::Role::Help, std::string(kHelpMenuId), {}},
    };
    menu.unlisted = {
        item("Reload Bypassing the Cache", MenuAction::ReloadBypassingCache, primary_shift("r"),
             {shift("F5")}),
    };
    return menu;
}

std::string literal_menu_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

std::string displayed_menu_text(std::string_view marked) {
    std::string out;
    out.reserve(marked.size());
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] != '&') {
            out += marked[i];
        } else if (i + 1 < marked.size() && marked[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

std::string toolkit_menu_text(std::string_view marked, char marker) {
    std::string out;
    out.reserve(marked.size() + 2);
    for (size_t i = 0; i < marked.size(); ++i) {
        char c = marked[i];
        if (c == '&') {
            if (i + 1 == marked.size()) break;  // a trailing marker marks nothing
            char next = marked[i + 1];
            if (next == '&') {
                ++i;
                out += '&';
                if (marker == '&') out += '&';
            } else if (next != marker) {
                out += marker;
            }
            // A marker before the toolkit's own marker is dropped: that character is shown
            // literally below.
        } else if (c == marker) {
            out += marker;
            out += marker;
        } else {
            out += c;
        }
    }
    return out;
}

AboutFacts about_facts(const config::Context& context) {
    AboutFacts facts;
    facts.name = context.package.name;
    facts.version = context.package.version.to_string();
    facts.copyright = context.config.bundle.copyright;
    if (context.config.bundle.publisher) facts.authors = {*context.config.bundle.publisher};
    facts.icon = context.app_icon.value_or(context.default_window_icon);
    // The default icon is the product's mark, which is drawn at any size; an icon of the
    // application's own is only its pixels.
    if (!context.app_icon) {
        facts.draw_icon = [](uint32_t side) {
            std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
            config::detail::render_icon(side, pixels);
            return pixels;
        };
    }
    return facts;
}

}  // namespace quillmark::shell
