/*
 * Flattens the default menu into plain rows and compares them with one literal table, so that a
 * changed title, order, separator, shortcut or action shows up as a differing row. Further tests
 * send names and marked texts through the literal, displayed and toolkit conversions, which have
 * to agree on what a marker is. The last ones sort the actions by what they act on and read the
 * about facts from the compiled context. The tests share no state: each builds the menu or context
 * it looks at.
 */
#include "shell/core/menu.hpp"

#include <gtest/gtest.h>

#include "app/compiled_context.hpp"
#include "product/product.hpp"

// The application menu as data: the whole default menu, the names in its application items,
// and the conversion of mnemonic markers.
namespace quillmark::testing {
namespace {

using shell::Menu;
using shell::MenuAction;
using shell::MenuItem;
using shell::Submenu;

// One line of the menu: a submenu's title line, or one of its items.
struct Row {
    // Repeated in each row of the submenu, so a differing row names its place by itself.
    std::string submenu;  // displayed title
    std::string item;     // marked text; "-" for a separator; empty on the title line
    std::string shown;    // displayed text
    // On a title line this column holds the submenu's role in words instead, and on a separator
    // nothing.
    std::string action;
    // On a title line this column holds the submenu's id instead. Further shortcuts follow the
    // first one, divided by ", ".
    std::string shortcut;  // "" for none; a trailing " first" when taken before the page
    // Compares all five fields, so a row matches only if its marked text and its displayed text
    // are both right.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, since it stands in the namespace of Row.
// Without it a failed comparison would print the bytes of the object instead of its texts.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.submenu << " | " << row.item << " | " << row.shown << " | "
               << row.action << " | " << row.shortcut << "}";
}

// Walks the submenus in their order, a title line first and then the items, and puts the unlisted
// items last. The position of a row therefore tests the order of the menu as well.
std::vector<Row> rows_of(const Menu& menu) {
    std::vector<Row> rows;
    for (const Submenu& submenu : menu.submenus) {
        std::string title = shell::displayed_menu_text(submenu.title);
        // Any role but these three becomes an empty text, as for File, Edit and View in the table
        // below.
        std::string role = submenu.role == Submenu::Role::Application ? "application"
                           : submenu.role == Submenu::Role::Window    ? "windows menu"
                           : submenu.role == Submenu::Role::Help      ? "help menu"
                                                                      : "";
        // Role and id go into the action and shortcut columns, so the one table also covers what
        // the desktop needs to know about a submenu.
        rows.push_back({title, "", "", role, submenu.id});
        for (const MenuItem& item : submenu.items) {
            // A separator is reduced to "-": its text, action and shortcut are not looked at.
            if (item.kind == MenuItem::Kind::Separator) {
                rows.push_back({title, "-", "", "", ""});
                continue;
            }
            std::string shortcut;
            if (item.shortcut) {
                shortcut = to_string(*item.shortcut);
                // The mark directly follows the main shortcut and stands before any others, as in
                // "Alt+Left first".
                if (item.shortcut->before_page) shortcut += " first";
            }
            // Joined in the order of the item's list, which the table thus fixes too: Reload with
            // its second key gives "Primary+R, F5".
            for (const auto& other : item.other_shortcuts) shortcut += ", " + to_string(other);
            rows.push_back({title, item.text, shell::displayed_menu_text(item.text),
                            std::string(to_string(item.action)), shortcut});
        }
    }
    // The actions of no submenu, reached by their keys alone: a title of their own.
    for (const MenuItem& item : menu.unlisted) {
        // Written like the shortcuts above but without the " first" mark, so these rows tell only
        // which keys there are.
        std::string shortcut = item.shortcut ? to_string(*item.shortcut) : "";
        for (const auto& other : item.other_shortcuts) shortcut += ", " + to_string(other);
        rows.push_back({"(keys only)", item.text, shell::displayed_menu_text(item.text),
                        std::string(to_string(item.action)), shortcut});
    }
    return rows;
}

// The whole menu: titles, order, separators, shortcuts (Ctrl as "Primary", F11 for full screen,
// a browser's keys for the page) and actions.
TEST(Menu, TheDefaultMenuIsTheApplicationsWholeTable) {
    // "Close Window" is expected twice, under File and under Window, with the same key and action.
    // The marked and the displayed column differ just where a text has a marker: "C&lose Window"
    // shows as "Close Window".
    std::vector<Row> expected = {
        {"Quillmark", "", "", "application", ""},
        {"Quillmark", "About Quillmark", "About Quillmark", "about", ""},
        {"Quillmark", "-", "", "", ""},
        {"Quillmark", "Hide Quillmark", "Hide Quillmark", "hide", "Primary+H"},
        {"Quillmark", "-", "", "", ""},
        {"Quillmark", "Quit Quillmark", "Quit Quillmark", "quit", "Primary+Q first"},
        {"File", "", "", "", ""},
        {"File", "&Print…", "Print…", "print", "Primary+P"},
        {"File", "-", "", "", ""},
        {"File", "C&lose Window", "Close Window", "close-window", "Primary+W first"},
        {"Edit", "", "", "", ""},
        {"Edit", "Undo", "Undo", "undo", "Primary+Z"},
        {"Edit", "Redo", "Redo", "redo", "Primary+Shift+Z"},
        {"Edit", "-", "", "", ""},
        {"Edit", "Cu&t", "Cut", "cut", "Primary+X"},
        {"Edit", "&Copy", "Copy", "copy", "Primary+C"},
        {"Edit", "&Paste", "Paste", "paste", "Primary+V"},
        {"Edit", "Select &All", "Select All", "select-all", "Primary+A"},
        {"Edit", "-", "", "", ""},
        {"Edit", "&Find…", "Find…", "find", "Primary+F"},
        {"Edit", "Find &Next", "Find Next", "find-next", "Primary+G"},
        {"Edit", "Find Pre&vious", "Find Previous", "find-previous", "Primary+Shift+G"},
        {"View", "", "", "", ""},
        {"View", "&Reload", "Reload", "reload", "Primary+R, F5"},
        {"View", "&Back", "Back", "back", "Alt+Left first"},
        {"View", "&Forward", "Forward", "forward", "Alt+Right first"},
        {"View", "-", "", "", ""},
        {"View", "Zoom &In", "Zoom In", "zoom-in", "Primary+plus, Primary+equal, Primary+KP_Add"},
        {"View", "Zoom &Out", "Zoom Out", "zoom-out", "Primary+minus, Primary+KP_Subtract"},
        {"View", "Actual &Size", "Actual Size", "actual-size", "Primary+0, Primary+KP_0"},
        {"View", "-", "", "", ""},
        {"View", "Toggle Full Screen", "Toggle Full Screen", "toggle-full-screen", "F11"},
        {"Window", "", "", "windows menu", "quillmark.window-menu"},
        {"Window", "&Minimize", "Minimize", "minimize", "Primary+M"},
        {"Window", "Zoom", "Zoom", "toggle-maximize", ""},
        {"Window", "-", "", "", ""},
        {"Window", "C&lose Window", "Close Window", "close-window", "Primary+W first"},
        {"Help", "", "", "help menu", "quillmark.help-menu"},
        {"(keys only)", "Reload Bypassing the Cache", "Reload Bypassing the Cache",
         "reload-bypassing-cache", "Primary+Shift+R, Shift+F5"},
    };
    // The first argument gives the title of the application submenu, the second the name that its
    // items carry. Both are the same here; the next test tells them apart.
    std::vector<Row> actual = rows_of(shell::default_menu("Quillmark", "Quillmark"));
    // Stops the test on a different count, because the loop below indexes both lists up to the
    // expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
}

// Varies the reported name alone and keeps the package name fixed. Blanks around the name go, and
// a name with nothing left counts as no name, which leaves the bare verb without a trailing space.
TEST(Menu, ApplicationItemsCarryTheReportedNameTrimmedOrNone) {
    struct Case {
        // No name at all and an empty name are different inputs that must end in the same texts.
        std::optional<std::string> reported;
        std::string about, hide, quit;  // marked
    };
    std::vector<Case> cases = {
        {"Quillmark", "About Quillmark", "Hide Quillmark", "Quit Quillmark"},
        {"  Quillmark \t\n", "About Quillmark", "Hide Quillmark", "Quit Quillmark"},
        {"Two Words", "About Two Words", "Hide Two Words", "Quit Two Words"},
        {std::nullopt, "About", "Hide", "Quit"},
        {"", "About", "Hide", "Quit"},
        {" \t ", "About", "Hide", "Quit"},
        // A name is shown as it is: its "&" is no marker.
        {"R&D", "About R&&D", "Hide R&&D", "Quit R&&D"},
        {"my_app", "About my_app", "Hide my_app", "Quit my_app"},
    };
    for (const Case& c : cases) {
        Menu menu = shell::default_menu("Quillmark", c.reported);
        // The application submenu comes first. Its items 1 and 3 are separators, so the three
        // named items sit at 0, 2 and 4; an item added in between moves these positions.
        const auto& items = menu.submenus.at(0).items;
        // The quotes make blanks visible in a failure message and tell an empty name from a
        // missing one.
        std::string what = c.reported ? "\"" + *c.reported + "\"" : "none";
        EXPECT_EQ(items.at(0).text, c.about) << what;
        EXPECT_EQ(items.at(2).text, c.hide) << what;
        EXPECT_EQ(items.at(4).text, c.quit) << what;
        // The submenu keeps the package name, whatever the system reports.
        EXPECT_EQ(menu.submenus.at(0).title, "Quillmark") << what;
    }
    // The title is marked text as well, so the package name has to be escaped on its way in. Taken
    // as it is, the "&" of "A&B" would count as a marker and the title would show as "AB".
    EXPECT_EQ(shell::displayed_menu_text(shell::default_menu("A&B", "R&D").submenus[0].title),
              "A&B");
    EXPECT_EQ(shell::displayed_menu_text(shell::default_menu("Q", "R&D").submenus[0].items[0].text),
              "About R&D");
}

// Runs each marked text through all three conversions. Pairs are read from the left: in "&&&x" the
// first two make a literal "&" and the third marks the x, which gives "&x" displayed and "&_x" for
// the "_" toolkit.
TEST(Menu, MnemonicMarkersConvertOnceToTheToolkitsSyntax) {
    struct Case {
        // The last column often equals the first but need not: a marker with nothing after it is
        // dropped, so "Save &" becomes "Save " and "&&&" becomes "&&".
        std::string marked, displayed, gtk, ampersand;
    };
    std::vector<Case> cases = {
        {"C&lose Window", "Close Window", "C_lose Window", "C&lose Window"},
        {"Cu&t", "Cut", "Cu_t", "Cu&t"},
        {"&Copy", "Copy", "_Copy", "&Copy"},
        {"&Paste", "Paste", "_Paste", "&Paste"},
        {"Select &All", "Select All", "Select _All", "Select &All"},
        {"&Minimize", "Minimize", "_Minimize", "&Minimize"},
        {"Undo", "Undo", "Undo", "Undo"},
        {"", "", "", ""},
        // "&&" is a literal "&".
        {"R&&D", "R&D", "R&D", "R&&D"},
        {"&&", "&", "&", "&&"},
        {"&&&x", "&x", "&_x", "&&&x"},
        // A trailing marker marks nothing and goes.
        {"Save &", "Save ", "Save ", "Save "},
        {"&", "", "", ""},
        {"&&&", "&", "&", "&&"},
        // The toolkit's own marker in a text is shown as it is.
        {"my_app", "my_app", "my__app", "my_app"},
        {"a__b", "a__b", "a____b", "a__b"},
        {"_", "_", "__", "_"},
        // A marker cannot make the toolkit's marker a mnemonic: it shows literally.
        {"&_x", "_x", "__x", "&_x"},
        // Multi-byte characters pass whole, and may be mnemonics.
        {"Zoom &\xC3\xA9t\xC3\xA9", "Zoom \xC3\xA9t\xC3\xA9", "Zoom _\xC3\xA9t\xC3\xA9",
         "Zoom &\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::displayed_menu_text(c.marked), c.displayed) << c.marked;
        EXPECT_EQ(shell::toolkit_menu_text(c.marked, '_'), c.gtk) << c.marked;
        // With "&" as the toolkit's marker an underscore is an ordinary character and stays
        // single, while a literal "&" has to stay doubled.
        EXPECT_EQ(shell::toolkit_menu_text(c.marked, '&'), c.ampersand) << c.marked;
    }
}

// Escaping and then displaying must give back the same text. The one that ends in "&" matters
// most: without doubling, that last character would be dropped as a marker with nothing to mark.
TEST(Menu, ALiteralTextShowsAsItIs) {
    for (std::string text : {"Quillmark", "R&D", "&&", "a & b &", "my_app", ""}) {
        EXPECT_EQ(shell::displayed_menu_text(shell::literal_menu_text(text)), text) << text;
    }
    EXPECT_EQ(shell::literal_menu_text("R&D"), "R&&D");
    // Both escapes meet in one text: "R&D_1" is first stored as "R&&D_1", then "&&" becomes a
    // plain "&" and the underscore is doubled.
    EXPECT_EQ(shell::toolkit_menu_text(shell::literal_menu_text("R&D_1"), '_'), "R&D__1");
}

// The actions are listed by hand on both sides, so a new one is tested only after it has been
// added to one of the two lists.
TEST(Menu, OnlyTheApplicationsItemsActOnTheApplication) {
    for (MenuAction action : {MenuAction::About, MenuAction::Hide, MenuAction::Quit})
        EXPECT_FALSE(shell::acts_on_window(action)) << to_string(action);
    for (MenuAction action : {MenuAction::CloseWindow,
                              MenuAction::Minimize,
                              MenuAction::ToggleMaximize,
                              MenuAction::ToggleFullScreen,
                              MenuAction::ZoomIn,
                              MenuAction::ZoomOut,
                              MenuAction::ActualSize,
                              MenuAction::Undo,
                              MenuAction::Redo,
                              MenuAction::Cut,
                              MenuAction::Copy,
                              MenuAction::Paste,
                              MenuAction::SelectAll,
                              MenuAction::Reload,
                              MenuAction::ReloadBypassingCache,
                              MenuAction::Back,
                              MenuAction::Forward,
                              MenuAction::Find,
                              MenuAction::FindNext,
                              MenuAction::FindPrevious,
                              MenuAction::Print})
        EXPECT_TRUE(shell::acts_on_window(action)) << to_string(action);
}

TEST(Menu, TheAboutFactsComeFromTheApplicationIdentity) {
    config::Context context = app::compiled_context("https://quillmark.app/");
    shell::AboutFacts facts = shell::about_facts(context);
    EXPECT_EQ(facts.name, product::kName);
    EXPECT_EQ(facts.version, product::kVersion);
    EXPECT_FALSE(facts.copyright);
    EXPECT_TRUE(facts.authors.empty());
    EXPECT_EQ(facts.icon.width, 32u);
    EXPECT_EQ(facts.icon.height, 32u);
    // Four bytes for each pixel, red, green, blue and alpha: 32 * 32 * 4 = 4096.
    EXPECT_EQ(facts.icon.rgba.size(), 32u * 32u * 4u);

    context.config.bundle.copyright = "© 2025 Quillmark";
    context.config.bundle.publisher = "Quillmark Ltd";
    // The facts are asked for again after the change, since the first ones were made from the
    // context as it was.
    facts = shell::about_facts(context);
    EXPECT_EQ(facts.copyright, "© 2025 Quillmark");
    // The publisher becomes the one author in the list.
    EXPECT_EQ(facts.authors, std::vector<std::string>{"Quillmark Ltd"});
}

}  // namespace
}  // namespace quillmark::testing
