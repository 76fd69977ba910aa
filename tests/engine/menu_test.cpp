/*
 * Drives the menus through GTK's own objects: it reads the model and accelerators from the
 * GtkApplication, activates actions on the window's or the application's action group, and watches
 * the widgets, the page or the end of the run for the effect. menu_lines flattens the real menu to
 * text and list_lines builds the text expected. Some tests nest `when` and `when_page` callbacks
 * and call run(), others chain steps for run_steps(); in both, the effect of an action is waited
 * for, not read straight after it. splash_and_main gives a shown splash window and a hidden main
 * one, which app::reveal_main swaps.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "app/reveal.hpp"
#include "config/icon.hpp"
#include "product/product.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/window_manager.hpp"

// The application menu on GTK: the menu bar of titled windows, its model, actions and
// accelerators, the windows list, the editing items on the focused page element, the About
// dialog, Quit, and the desktop's activation of the running program.
namespace quillmark::testing {
namespace {

// A borderless splash window on show, and a titled main window that stays hidden until the reveal.
// Both have the same title, so their lines in the windows list differ only in the label passed to
// `app.present-window`.
std::vector<config::WindowDefinition> splash_and_main() {
    auto splash = window("splashscreen", kSplashPage);
    splash.decorations = false;
    splash.resizable = false;
    splash.width = splash.height = 360;
    splash.title = "Quillmark";
    auto main = window("main", kSplashPage, false);
    main.title = "Quillmark";
    return {splash, main};
}

GtkApplication* application_of(const shell::Window& window) {
    return gtk_window_get_application(gtk_window_of(window));
}

// Gives "" when the item lacks the attribute or holds another type than a string. The format "s"
// hands over a copy, which has to be freed here.
std::string string_attribute(GMenuModel* model, int index, const char* name) {
    char* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "";
    std::string text = value;
    g_free(value);
    return text;
}

// The model as lines: "Title > label = action", "Title > ---" between sections.
void describe(GMenuModel* model, const std::string& title, std::vector<std::string>& lines) {
    // Separators are written between sections that have items. An empty section leaves this flag
    // as it was, so it adds neither a line nor a doubled separator.
    bool first_section = true;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        // A link comes back as a new reference, or null when the item has none; each branch that
        // gets one drops it before going on.
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            if (g_menu_model_get_n_items(section) > 0) {
                if (!first_section) lines.push_back(title + " > ---");
                first_section = false;
                // A section is no level of its own: its items keep the title of the menu around
                // it.
                describe(section, title, lines);
            }
            g_object_unref(section);
            continue;
        }
        std::string label = string_attribute(model, i, "label");
        // A submenu with an id is written as "Window #quillmark.window-menu", but its items get
        // the label alone as their title, as in "Window > _Minimize = win.minimize".
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            std::string id = string_attribute(model, i, "id");
            lines.push_back(label + (id.empty() ? "" : " #" + id));
            describe(submenu, label, lines);
            g_object_unref(submenu);
            continue;
        }
        std::string line = title + " > " + label + " = " + string_attribute(model, i, "action");
        // The target is printed without type annotations, so a string stands in single quotes:
        // `app.present-window('main')`.
        if (GVariant* target = g_menu_model_get_item_attribute_value(model, i, "target", nullptr)) {
            char* printed = g_variant_print(target, FALSE);
            line += std::string("(") + printed + ")";
            g_free(printed);
            g_variant_unref(target);
        }
        lines.push_back(line);
    }
}

// The menu bar's own entries are submenus, which are written by their label alone, so the empty
// title does not show in the lines.
std::vector<std::string> menu_lines(GtkApplication* application) {
    std::vector<std::string> lines;
    describe(gtk_application_get_menubar(application), "", lines);
    return lines;
}

// The list ends with a null pointer and belongs to the caller. An action without shortcuts gives
// an empty vector, and the order GTK reports is kept.
std::vector<std::string> accels(GtkApplication* application, const char* action) {
    std::vector<std::string> out;
    char** list = gtk_application_get_accels_for_action(application, action);
    for (char** accel = list; accel && *accel; ++accel) out.emplace_back(*accel);
    g_strfreev(list);
    return out;
}

// The menu bar the window shows, if any.
GtkWidget* shown_menu_bar(GtkWindow* window) {
    GtkWidget* found = nullptr;
    // gtk_container_forall also visits a container's internal children, which
    // gtk_container_foreach leaves out, and an application window holds its menu bar as one. The
    // callback is a plain C function, so the lambda captures nothing and hands its find back
    // through `data`.
    gtk_container_forall(
        GTK_CONTAINER(window),
        [](GtkWidget* child, gpointer data) {
            if (GTK_IS_MENU_BAR(child) && gtk_widget_get_visible(child))
                *static_cast<GtkWidget**>(data) = child;
        },
        &found);
    return found;
}

// The text menu_lines must give for the default menu. `windows` is the line of the windows list,
// beginning with " > "; when it is empty, the list's section and its separator are left out.
std::vector<std::string> list_lines(const std::string& windows) {
    std::vector<std::string> lines = {
        "Quillmark",
        " > About Quillmark = app.about",
        " > ---",
        " > Hide Quillmark = app.hide",
        " > ---",
        " > Quit Quillmark = app.quit",
        "File",
        " > _Print… = win.print",
        " > ---",
        " > C_lose Window = win.close-window",
        "Edit",
        " > Undo = win.undo",
        " > Redo = win.redo",
        " > ---",
        " > Cu_t = win.cut",
        " > _Copy = win.copy",
        " > _Paste = win.paste",
        " > Select _All = win.select-all",
        " > ---",
        " > _Find… = win.find",
        " > Find _Next = win.find-next",
        " > Find Pre_vious = win.find-previous",
        "View",
        " > _Reload = win.reload",
        " > _Back = win.back",
        " > _Forward = win.forward",
        " > ---",
        " > Zoom _In = win.zoom-in",
        " > Zoom _Out = win.zoom-out",
        " > Actual _Size = win.actual-size",
        " > ---",
        " > Toggle Full Screen = win.toggle-full-screen",
        "Window #quillmark.window-menu",
        " > _Minimize = win.minimize",
        " > Zoom = win.toggle-maximize",
        " > ---",
        " > C_lose Window = win.close-window",
    };
    if (!windows.empty()) {
        lines.push_back(" > ---");
        lines.push_back(windows);
    }
    // The submenu's title goes before each of its lines.
    std::string title;
    // A line without the leading " > " starts a new submenu. "Window #quillmark.window-menu" sets
    // the title to "Window", so " > Zoom = win.toggle-maximize" becomes "Window > Zoom =
    // win.toggle-maximize"; a heading without an id is kept whole. The windows list was appended
    // last and so falls under "Window".
    for (auto& line : lines) {
        if (line.rfind(" > ", 0) != 0) {
            title = line.substr(0, line.find(" #"));
        } else {
            line = title + line;
        }
    }
    return lines;
}

// Titled windows show the menu bar and borderless ones do not; the model is the default menu
// in GTK's mnemonic syntax, without the empty "Help" submenu, and its windows list follows the
// shown windows.
TEST(MenuBar, TitledWindowsShowTheDefaultMenuAndItsShortcuts) {
    EngineRig rig(splash_and_main());
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when(
        [&] {
            return gtk_widget_get_mapped(
                GTK_WIDGET(gtk_window_of(*app.get_window("splashscreen"))));
        },
        [&] {
            GtkWindow* splash = gtk_window_of(*app.get_window("splashscreen"));
            GtkApplication* application = application_of(*app.get_window("splashscreen"));
            ASSERT_TRUE(GTK_IS_APPLICATION_WINDOW(splash));
            EXPECT_FALSE(gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(splash)));
            EXPECT_FALSE(shown_menu_bar(splash));
            // The main window is still hidden here, so the list names the splash window alone.
            EXPECT_EQ(menu_lines(application),
                      list_lines(" > Quillmark = app.present-window('splashscreen')"));
            struct Accel {
                const char* action;
                std::vector<std::string> accels;
            };
            // Each row must match in full and in order; empty braces say that the action has no
            // shortcut. `win.reload-bypassing-cache` has a row although no menu line offers it, so
            // this table is its only check here.
            std::vector<Accel> table = {
                {"app.about", {}},
                {"app.hide", {"<Primary>h"}},
                {"app.quit", {"<Primary>q"}},
                {"win.close-window", {"<Primary>w"}},
                {"win.undo", {"<Primary>z"}},
                {"win.redo", {"<Primary><Shift>z"}},
                {"win.cut", {"<Primary>x"}},
                {"win.copy", {"<Primary>c"}},
                {"win.paste", {"<Primary>v"}},
                {"win.select-all", {"<Primary>a"}},
                {"win.toggle-full-screen", {"F11"}},
                {"win.zoom-in", {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
                {"win.zoom-out", {"<Primary>minus", "<Primary>KP_Subtract"}},
                {"win.actual-size", {"<Primary>0", "<Primary>KP_0"}},
                {"win.minimize", {"<Primary>m"}},
                {"win.toggle-maximize", {}},
                {"win.reload", {"<Primary>r", "F5"}},
                {"win.reload-bypassing-cache", {"<Primary><Shift>r", "<Shift>F5"}},
                {"win.back", {"<Alt>Left"}},
                {"win.forward", {"<Alt>Right"}},
                {"win.find", {"<Primary>f"}},
                {"win.find-next", {"<Primary>g"}},
                {"win.find-previous", {"<Primary><Shift>g"}},
                {"win.print", {"<Primary>p"}},
            };
            for (const Accel& row : table)
                EXPECT_EQ(accels(application, row.action), row.accels) << row.action;
            // Comes after the checks above, which need the splash window on show and the main one
            // hidden.
            app::reveal_main(app);
        },
        app, 10s, "the splash window to map");
    // Set up before the loop runs, like the first wait, but it does not hold until the reveal,
    // since it asks for the splash window to be gone and the main one to be mapped.
    when(
        [&] {
            auto main = app.get_window("main");
            return !app.get_window("splashscreen") &&
                   gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*main)));
        },
        [&] {
            GtkWindow* main = gtk_window_of(*app.get_window("main"));
            EXPECT_TRUE(gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(main)));
            GtkWidget* bar = shown_menu_bar(main);
            ASSERT_TRUE(bar);
            EXPECT_TRUE(gtk_widget_get_mapped(bar));
            std::vector<std::string> titles;
            // The list is new but its items still belong to the menu bar, so just the list is
            // freed.
            GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
            for (GList* item = items; item; item = item->next)
                titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
            g_list_free(items);
            EXPECT_EQ(titles,
                      (std::vector<std::string>{"Quillmark", "File", "Edit", "View", "Window"}));
            EXPECT_EQ(menu_lines(application_of(*app.get_window("main"))),
                      list_lines(" > Quillmark = app.present-window('main')"));
            // Nothing here calls app.exit: closing the one window left is what ends the run with
            // 0.
            app.get_window("main")->request_close();
        },
        app, 10s, "the reveal");
    EXPECT_EQ(rig.run(), 0);
}

// The editing items, as chosen from the menu, act on the page element that has the focus,
// through the engine's editing commands: text moves from one field to another, and back.
TEST(MenuEditing, TheEditingItemsReachTheFocusedPageElement) {
    LoopbackServer server;
    server.set_page(
        "<!doctype html><input id=a value='moved text' autofocus><input id=b><input id=c>");
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    WindowManager window_manager(toolkit_sees_window_manager);
    shell::AppHandle app = rig.app();
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    // The window itself is the action group, and there the names have no prefix: the menu's
    // `win.cut` is activated as `cut`.
    auto choose = [&](const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(gtk_window_of(*app.get_window("main"))),
                                       action, nullptr);
    };
    // The inputs are reached as globals named by their ids. The text is the focused id and then
    // the three values: "b:|moved text|" means that `b` has the focus and the text, while `a` and
    // `c` are empty.
    const std::string state =
        "return document.activeElement.id + ':' + [a.value, b.value, c.value].join('|');";
    // Editing commands take effect in the page some time after the call returns, so each stage
    // waits until the page reads as expected before the next begins. `expected` and `then` are
    // captured by value because step() returns long before that.
    auto step = [&](std::string expected, std::function<void()> then) {
        when_page(
            view, state, [expected](const std::string& text) { return text == expected; },
            [then](std::string) { then(); }, app, 10s, "the page to read " + expected);
    };
    // The first wait sees to it that autofocus has put the focus on `a`; without it, the select
    // and cut could come before the page has a focused field.
    step("a:moved text||", [&] {
        choose("select-all");
        choose("cut");
        step("a:||", [&] {
            // The focus is moved by script, and the paste waits for the script's answer, so that
            // the text lands in `b` and not in the field it was cut from.
            evaluate(view(), "b.focus(); return 1;", [&](std::string) {
                choose("paste");
                step("b:|moved text|", [&] {
                    choose("undo");
                    step("b:||", [&] {
                        choose("redo");
                        step("b:|moved text|", [&] {
                            // This time the text is copied, so `b` must keep it when it also turns
                            // up in `c`.
                            choose("select-all");
                            choose("copy");
                            evaluate(view(), "c.focus(); return 1;", [&](std::string) {
                                choose("paste");
                                step("c:|moved text|moved text", [&] { app.exit(0); });
                            });
                        });
                    });
                });
            });
        });
    });
    // Six stages follow one another, each allowed 10 s, which the 60 s here cover.
    EXPECT_EQ(rig.run(60s), 0);
}

// GTK lists hidden top-level windows too, so a dialog that was put away but not destroyed is still
// found. Callers that want it on screen must test that as well. The list is freed here, the
// windows in it are not.
std::vector<GtkAboutDialog*> about_dialogs() {
    std::vector<GtkAboutDialog*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_ABOUT_DIALOG(item->data)) found.push_back(GTK_ABOUT_DIALOG(item->data));
    }
    g_list_free(windows);
    return found;
}

// The logo is the icon drawn at the dialog's logo size (64 pixels at this display's scale of
// 1), pixel for pixel, not the 32-pixel window icon scaled up.
void expect_drawn_logo(GdkPixbuf* logo) {
    // The size and channel checks must hold before the comparison below, which indexes both
    // buffers by them. A failed ASSERT returns from this helper alone, and the calling step goes
    // on.
    ASSERT_TRUE(logo);
    constexpr int kSide = 64;
    ASSERT_EQ(gdk_pixbuf_get_width(logo), kSide);
    ASSERT_EQ(gdk_pixbuf_get_height(logo), kSide);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(logo), 4);
    // Four bytes a pixel with no padding: 64 x 64 x 4 = 16384 bytes.
    std::vector<uint8_t> drawn(kSide * kSide * 4);
    config::detail::render_icon(kSide, drawn);
    const guint8* pixels = gdk_pixbuf_read_pixels(logo);
    // A pixbuf's rows may be padded, so its row y begins at y * stride, while in `drawn` it begins
    // at y * 256.
    int stride = gdk_pixbuf_get_rowstride(logo);
    // Differences are counted and reported once, instead of failing separately for each byte.
    int differing = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide * 4; ++x)
            differing += pixels[y * stride + x] != drawn[y * kSide * 4 + x];
    }
    EXPECT_EQ(differing, 0) << "bytes of the logo that differ from the drawing at its size";
}

// The standard About dialog with the identity's facts, transient for the focused window; asked
// for again, the same dialog comes back; Escape and its close button put it away; and, open, it
// keeps nothing running once the last window is gone.
TEST(About, ShowsTheIdentitysFactsOnceAndKeepsNothingRunning) {
    EngineRig rig({window("main", kSplashPage)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // Kept across the steps to tell whether later requests bring back the same object. It is also
    // read after the dialog is closed, so these steps rely on closing to hide the dialog and not
    // destroy it.
    GtkAboutDialog* first = nullptr;
    auto about = [&] {
        g_action_group_activate_action(G_ACTION_GROUP(application_of(*app.get_window("main"))),
                                       "about", nullptr);
    };
    // Asking for exactly one dialog makes the wait fail if a second request creates another;
    // asking for it to be mapped rules out one that is merely hidden.
    auto dialog_shown = [&] {
        auto dialogs = about_dialogs();
        return dialogs.size() == 1 && gtk_widget_get_mapped(GTK_WIDGET(dialogs[0]));
    };
    // The chain only records the steps; run_steps() at the end of the test carries them out in
    // this order, each wait holding back the step after it.
    rig.wait_for(
           [&] {
               return gtk_widget_get_mapped(GTK_WIDGET(gtk_window_of(*app.get_window("main"))));
           },
           "the main window to map")
        .then(about)
        .wait_for(dialog_shown, "the About dialog")
        .then([&] {
            first = about_dialogs()[0];
            EXPECT_STREQ(gtk_about_dialog_get_program_name(first), "Quillmark");
            EXPECT_STREQ(gtk_about_dialog_get_version(first),
                         std::string(product::kVersion).c_str());
            EXPECT_EQ(gtk_about_dialog_get_copyright(first), nullptr);
            EXPECT_EQ(gtk_about_dialog_get_authors(first), nullptr);
            EXPECT_TRUE(gtk_about_dialog_get_logo(first));
            expect_drawn_logo(gtk_about_dialog_get_logo(first));
            EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(first)), std::string("About Quillmark"));
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(first)),
                      gtk_window_of(*app.get_window("main")));
            // The dialog is a GTK window but not one of the shell's, so it must not turn up among
            // the labels.
            EXPECT_EQ(app.window_labels(), std::vector<std::string>{"main"});
            // The dialog's own binding for Escape.
            g_signal_emit_by_name(first, "close");
        })
        .wait_for([&] { return !gtk_widget_get_visible(GTK_WIDGET(first)); },
                  "Escape to put the dialog away")
        .then([&] {
            // Two requests in a row, with no wait between them, must still end in one dialog.
            about();
            about();
        })
        .wait_for(dialog_shown, "the dialog to come back")
        .then([&] {
            EXPECT_EQ(about_dialogs()[0], first);
            // Its close button's answer.
            gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_DELETE_EVENT);
        })
        .wait_for([&] { return !gtk_widget_get_visible(GTK_WIDGET(first)); },
                  "the close button to put it away")
        .then([&] {
            // The dialog is opened again just before the last window is asked to close, and no
            // step calls app.exit, so the run has to end by itself.
            about();
            app.get_window("main")->request_close();
        });
    // Open, the dialog keeps nothing running once the last window is gone.
    EXPECT_EQ(rig.run_steps(EngineRig::AfterTheSteps::EndAlone), 0);
}

// The zoom items step the page's zoom along a browser's ladder and back to its actual size, in
// the window whose definition lets the keys zoom it; the other window's page (the splash
// window's, say) is never zoomed. The page sees it: its viewport in CSS pixels shrinks as the
// zoom grows.
TEST(MenuZoom, TheZoomItemsZoomThePageOfAWindowThatMayBeZoomedAndNoOther) {
    auto splash = window("splashscreen", kSplashPage);
    auto main = window("main", kSplashPage);
    // The one difference between the two windows' definitions that bears on zoom; every action
    // below goes to both, and only this window's page may react.
    main.zoom_hotkeys_enabled = true;
    EngineRig rig({splash, main});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [&](const char* label) { return web_view_of(*app.get_window(label)); };
    auto choose = [&](const char* label, const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(gtk_window_of(*app.get_window(label))),
                                       action, nullptr);
    };
    const std::string width = "return String(innerWidth);";
    struct Step {
        const char* action;
        double zoom;
    };
    // The expected zoom is that after the step, starting from 1.0. Going from 1.33 back to 1.2
    // shows that zooming out returns to the rung below, and 0.9 that the ladder goes on under the
    // actual size.
    const std::vector<Step> steps = {
        {"zoom-in", 1.1},     {"zoom-in", 1.2},  {"zoom-in", 1.33},    {"zoom-out", 1.2},
        {"actual-size", 1.0}, {"zoom-out", 0.9}, {"actual-size", 1.0},
    };
    // `full` and `splash_full`: the pages' widths at 100 %.
    std::function<void(size_t, int, int)> next = [&](size_t index, int full, int splash_full) {
        // The function calls itself from the page's answer, so a step begins only when the one
        // before it has shown in the page. Past the last step it checks the splash window and ends
        // the run.
        if (index == steps.size()) {
            evaluate(view("splashscreen"), width, [&, splash_full](std::string text) {
                EXPECT_EQ(text, std::to_string(splash_full)) << "the splash window's page zoomed";
                EXPECT_EQ(webkit_web_view_get_zoom_level(view("splashscreen")), 1.0);
                app.exit(0);
            });
            return;
        }
        // Copied, because the callback below uses it after this call has returned.
        const Step step = steps[index];
        choose("main", step.action);
        choose("splashscreen", step.action);
        // A page 800 wide at 100 % should report 800 / 1.1 = 727.3, so 727, after the first step,
        // and 800 / 1.33 = 601.5, so 602, after the third.
        const long expected = std::lround(full / step.zoom);
        when_page([&] { return view("main"); }, width,
                  [expected](const std::string& text) {
                      // One pixel either way is allowed, as the engine may round the width
                      // differently.
                      return std::labs(std::atol(text.c_str()) - expected) <= 1;
                  },
                  [&, step, index, full, splash_full](std::string) {
                      // Read after the page's width has followed, so the engine's setting and what
                      // the page sees are both checked for the same step. The small margin is for
                      // floating-point steps.
                      EXPECT_NEAR(webkit_web_view_get_zoom_level(view("main")), step.zoom, 1e-9);
                      next(index + 1, full, splash_full);
                  },
                  app, 10s,
                  std::string(step.action) + " to give a width of " + std::to_string(expected));
    };
    when(
        [&] {
            return !webkit_web_view_is_loading(view("main")) &&
                   !webkit_web_view_is_loading(view("splashscreen"));
        },
        [&] {
            // Both widths are measured before any zoom action, as they are the base for every
            // expected width.
            evaluate(view("main"), width, [&](std::string full) {
                evaluate(view("splashscreen"), width, [&, full](std::string splash_full) {
                    // atoi gives 0 for text that is not a number, so this bound also stops the
                    // test when the page gave no usable width.
                    ASSERT_GT(std::atoi(full.c_str()), 100);
                    next(0, std::atoi(full.c_str()), std::atoi(splash_full.c_str()));
                });
            });
        },
        app, 10s, "both pages to load");
    EXPECT_EQ(rig.run(), 0);
}

// Quit is the system's termination: the loop ends with 0 and no exit request is issued.
TEST(Quit, TheQuitItemEndsTheApplicationWithoutAnExitRequest) {
    int exit_requests = 0;
    EngineRig rig(splash_and_main());
    // Refuses every exit request as well as counting it, so a Quit that went by way of one would
    // be held back and not just noted.
    rig.on_run_event([&](const shell::AppHandle&, shell::RunEvent& event) {
        if (event.kind == shell::RunEvent::Kind::ExitRequested) {
            ++exit_requests;
            event.prevent_exit();
        }
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // Quit is chosen while the splash window is up and the main window still hidden, so the end
    // cannot come from the last window closing.
    when([&] { return app.get_window("splashscreen").has_value(); },
         [&] {
             g_action_group_activate_action(
                 G_ACTION_GROUP(application_of(*app.get_window("splashscreen"))), "quit", nullptr);
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(exit_requests, 0);
}

// The desktop activating the running program (a second launch): before the reveal nothing
// changes; after it, the main window comes back even from minimised.
TEST(Reopen, BringsTheShownMainWindowForwardAndLeavesAHiddenOneHidden) {
    EngineRig rig(splash_and_main());
    // Hooks in the program's own handler, whose answer to an activation is what this test is
    // about.
    rig.on_run_event(app::on_run_event);
    ASSERT_TRUE(rig.build());
    // Minimising is a request that a window manager carries out, so one must be there while the
    // steps run; this local keeps it until the test ends.
    WindowManager window_manager(toolkit_sees_window_manager);
    shell::AppHandle app = rig.app();
    auto main = [&] { return gtk_window_of(*app.get_window("main")); };
    // A window that has not been realized has no GdkWindow yet; null then counts as not minimised.
    auto minimized = [&] {
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(main()));
        return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
    };
    // Activates the application directly, as a second launch does to the instance already running,
    // without starting another process.
    auto activate = [&] {
        g_application_activate(G_APPLICATION(gtk_window_get_application(main())));
    };
    rig.wait_for(
           [&] {
               return gtk_widget_get_mapped(
                   GTK_WIDGET(gtk_window_of(*app.get_window("splashscreen"))));
           },
           "the splash window to map")
        .then(activate)
        .pause(500ms)
        .then([&] {
            // That nothing happens cannot be waited for, so the pause before this step gives a
            // wrongly shown window time to appear.
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main())))
                << "an activation showed the hidden main window";
            EXPECT_TRUE(app.get_window("splashscreen"));
            // From here on the same activation must have the opposite effect, because the main
            // window has now been shown once.
            app::reveal_main(app);
        })
        .wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(main())); }, "the reveal")
        .then([&] { gtk_window_iconify(main()); })
        .wait_for(minimized, "the window manager to minimise the main window")
        .then(activate)
        .wait_for([&] { return !minimized() && gtk_window_is_active(main()); },
                  "the main window to come back");
    EXPECT_EQ(rig.run_steps(), 0);
}

}  // namespace
}  // namespace quillmark::testing
