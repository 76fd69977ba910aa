#include <gtk/gtk.h>

#include <string>

#include "support/browser_window.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/test_desktop.hpp"

// What a browser window does with its page, against the real toolkit and engine: the keys and
// menu items for reload, back, forward and print, find in page, and the way back from other
// sites.
namespace quillmark::testing {
namespace {

GtkWindow* main_window(shell::AppHandle& app) {
    return gtk_window_of(*app.get_window("main"));
}

WebKitWebView* main_view(shell::AppHandle& app) {
    return web_view_of(*app.get_window("main"));
}

bool loaded(shell::AppHandle& app, const std::string& url) {
    auto window = app.get_window("main");
    if (!window) return false;
    const char* uri = webkit_web_view_get_uri(web_view_of(*window));
    return uri && uri == url && !webkit_web_view_is_loading(web_view_of(*window));
}

// Requests whose request line starts with `start`.
int requests_for(const LoopbackServer& server, const std::string& start) {
    int count = 0;
    for (const auto& head : server.request_heads()) count += head.rfind(start, 0) == 0;
    return count;
}

const std::string& last_request(const LoopbackServer& server, std::string& into) {
    auto heads = server.request_heads();
    into = heads.empty() ? "" : heads.back();
    return into;
}

// Back, Forward and Reload (from the cache, or with Shift from the network) by their keys and
// the mouse's side buttons, each greyed out while it cannot act.
TEST(PageActions, BackForwardAndReloadActByTheirKeysAndAreGreyedOutWhereTheyCannot) {
    LoopbackServer server;
    server.route("/b", "text/html", "<!doctype html><p>second page</p>");
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto toplevel = [&] { return GTK_WIDGET(main_window(app)); };
    auto enabled = [&](const char* action) { return action_enabled(main_window(app), action); };
    int reloads = 0;
    std::string head;
    rig.wait_for([&] { return loaded(app, server.url()); }, "the first page")
        .then([&] {
            EXPECT_FALSE(enabled("back"));
            EXPECT_FALSE(enabled("forward"));
            EXPECT_TRUE(enabled("reload"));
            EXPECT_TRUE(enabled("print"));
            // Nothing to go back to: the key changes nothing.
            press_key(toplevel(), GDK_KEY_Left, GDK_MOD1_MASK);
            evaluate(main_view(app), "location.href = '/b'; return 1;", [](std::string) {});
        })
        .wait_for([&] { return loaded(app, server.url("/b")); }, "the second page")
        .then([&] {
            EXPECT_TRUE(enabled("back"));
            EXPECT_FALSE(enabled("forward"));
            press_key(toplevel(), GDK_KEY_Left, GDK_MOD1_MASK);
        })
        .wait_for([&] { return loaded(app, server.url()); }, "back on the first page")
        .then([&] {
            EXPECT_FALSE(enabled("back"));
            EXPECT_TRUE(enabled("forward"));
            press_key(toplevel(), GDK_KEY_Right, GDK_MOD1_MASK);
        })
        .wait_for([&] { return loaded(app, server.url("/b")); }, "forward on the second page")
        .then([&] {
            // The mouse's back button.
            GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
            event->button.window =
                GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(main_view(app)))));
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = event->button.y = 50;
            event->button.button = 8;
            gdk_event_set_device(
                event,
                gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_main_do_event(event);
            gdk_event_free(event);
        })
        .wait_for([&] { return loaded(app, server.url()); }, "the mouse's back button")
        .then([&] {
            reloads = requests_for(server, "GET / ");
            press_key(toplevel(), GDK_KEY_F5);
        })
        .wait_for(
            [&] { return requests_for(server, "GET / ") > reloads && loaded(app, server.url()); },
            "F5 reloads from the cache or the network")
        .then([&] {
            EXPECT_EQ(last_request(server, head).find("no-cache"), std::string::npos) << head;
            reloads = requests_for(server, "GET / ");
            press_key(toplevel(), GDK_KEY_r, GDK_CONTROL_MASK);
        })
        .wait_for(
            [&] { return requests_for(server, "GET / ") > reloads && loaded(app, server.url()); },
            "Ctrl+R reloads")
        .then([&] {
            reloads = requests_for(server, "GET / ");
            press_key(toplevel(), GDK_KEY_F5, GDK_SHIFT_MASK);
        })
        .wait_for(
            [&] { return requests_for(server, "GET / ") > reloads && loaded(app, server.url()); },
            "Shift+F5 reloads from the network")
        .then([&] {
            EXPECT_NE(last_request(server, head).find("no-cache"), std::string::npos) << head;
        });
    EXPECT_EQ(rig.run_steps(), 0);
}

// A page that takes a key keeps it: an editor's own Ctrl+R or Alt+Left does nothing else.
TEST(PageActions, APageThatTakesTheKeyKeepsIt) {
    LoopbackServer server;
    server.set_page(
        "<!doctype html><p>editor</p><script>"
        "addEventListener('keydown', (e) => {"
        "  if (e.key === 'r' && e.ctrlKey) { e.preventDefault(); fetch('/kept?r'); }"
        "});</script>");
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto toplevel = [&] { return GTK_WIDGET(main_window(app)); };
    int loads = 0;
    rig.wait_for([&] { return loaded(app, server.url()); }, "the page")
        .then([&] {
            loads = requests_for(server, "GET / ");
            press_key(toplevel(), GDK_KEY_r, GDK_CONTROL_MASK);
        })
        .wait_for([&] { return requests_for(server, "GET /kept?r") > 0; },
                  "the page to take Ctrl+R")
        .then(  // The engine hands the window the keys it leaves in their order: once F5 has
                // reloaded, a reload by Ctrl+R would have been asked for before it.
            [&] { press_key(toplevel(), GDK_KEY_F5); })
        .wait_for([&] { return requests_for(server, "GET / ") > loads; }, "F5 to reload")
        .then([&] {
            EXPECT_EQ(requests_for(server, "GET / "), loads + 1)
                << "Ctrl+R reloaded though the page took it";
        });
    EXPECT_EQ(rig.run_steps(), 0);
}

// Print shows the engine's print dialog for the window; cancelled, nothing is printed.
TEST(PageActions, CtrlPShowsThePrintDialog) {
#if defined(__SANITIZE_ADDRESS__)
    // The dialog registers enough of GLib's quarks to grow its table past the first block,
    // which GLib leaves behind on purpose for the readers that take no lock (gquark.c). The
    // leak checker's unwinder sees no further than g_malloc there, so a suppression for it
    // would hide every leak of GLib's memory, ours too.
    GTEST_SKIP() << "GTK's print dialog grows GLib's quark table, whose first block GLib leaks";
#endif
    LoopbackServer server;
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    // Printing to a file only: the printers' backend asks the system bus, which the test
    // session has none of.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    shell::AppHandle app = rig.app();
    auto print_dialog = [&]() -> GtkWidget* {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            if (g_str_has_prefix(G_OBJECT_TYPE_NAME(item->data), "GtkPrintUnixDialog") &&
                gtk_widget_get_visible(GTK_WIDGET(item->data)))
                found = GTK_WIDGET(item->data);
        }
        g_list_free(windows);
        return found;
    };
    bool answered = false;
    rig.wait_for([&] { return loaded(app, server.url()); }, "the page")
        .then([&] {
            // The dialog runs a loop of its own until it is answered, in which the next
            // step answers it.
            when(
                print_dialog,
                [&] {
                    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(print_dialog())),
                              main_window(app));
                    answered = true;
                    gtk_dialog_response(GTK_DIALOG(print_dialog()), GTK_RESPONSE_CANCEL);
                },
                app, 20s, "the print dialog");
            press_key(GTK_WIDGET(main_window(app)), GDK_KEY_p, GDK_CONTROL_MASK);
        })
        .wait_for([&] { return answered && !print_dialog(); }, "the dialog answered and gone");
    EXPECT_EQ(rig.run_steps(), 0);
}

constexpr const char* kFindPage =
    "<!doctype html><p>Alpha beta ALPHA gamma alpha</p><script>"
    "addEventListener('keydown', (e) => {"
    "  if (e.ctrlKey && e.key === 'f' && window.keepFind) {"
    "    e.preventDefault(); fetch('/kept?f');"
    "  }"
    "});</script>";

struct FindBarParts {
    GtkWidget* bar;
    GtkWidget* entry;
    GtkWidget* status;
};

FindBarParts find_bar_of(GtkWindow* window) {
    GtkWidget* bar = named_widget(GTK_WIDGET(window), "find-bar");
    return {bar, bar ? named_widget(bar, "find-entry") : nullptr,
            bar ? named_widget(bar, "find-status") : nullptr};
}

// Find in page as a person uses it: Ctrl+F, a word typed, Enter and Shift+Enter, Ctrl+G and
// Shift+Ctrl+G and the menu's Find Next, around the ends, ignoring case; Escape leaves the match
// selected; a word that is not there; the page changing.
TEST(FindBar, FindsAsThePersonTypesAndStepsThroughTheMatchesAroundTheEnds) {
    LoopbackServer server;
    server.set_page(kFindPage);
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto toplevel = [&] { return GTK_WIDGET(main_window(app)); };
    auto parts = [&] { return find_bar_of(main_window(app)); };
    auto open = [&] {
        return parts().bar && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(parts().bar));
    };
    auto status = [&] {
        GtkWidget* label = parts().status;
        return std::string(label && shown(label) ? gtk_label_get_text(GTK_LABEL(label)) : "");
    };
    auto says = [&](const std::string& text) { return [&, text] { return status() == text; }; };
    int loads = 0;
    auto view = [&] { return main_view(app); };
    rig.wait_for([&] { return loaded(app, server.url()); }, "the page")
        .then([&] {
            ASSERT_TRUE(parts().bar && parts().entry && parts().status);
            EXPECT_FALSE(open());
            EXPECT_TRUE(action_enabled(main_window(app), "find"));
            EXPECT_FALSE(action_enabled(main_window(app), "find-next"));
            EXPECT_FALSE(action_enabled(main_window(app), "find-previous"));
            press_key(toplevel(), GDK_KEY_f, GDK_CONTROL_MASK);
        })
        .wait_for([&] { return open() && gtk_widget_has_focus(parts().entry); },
                  "the bar open with the keyboard in its entry")
        .then([&] { type_text(toplevel(), "alpha"); })
        .wait_for(says("1 of 3"), "1 of 3")
        .then([&] {
            EXPECT_TRUE(action_enabled(main_window(app), "find-next"));
            press_key(toplevel(), GDK_KEY_Return);
        })
        .wait_for(says("2 of 3"), "2 of 3")
        .then([&] { press_key(toplevel(), GDK_KEY_Return); })
        .wait_for(says("3 of 3"), "3 of 3")
        .then([&] { press_key(toplevel(), GDK_KEY_Return); })
        .wait_for(says("1 of 3"), "around to 1 of 3")
        .then([&] { press_key(toplevel(), GDK_KEY_Return, GDK_SHIFT_MASK); })
        .wait_for(says("3 of 3"), "Shift+Enter back around to 3 of 3")
        .then([&] { press_key(toplevel(), GDK_KEY_g, GDK_CONTROL_MASK); })
        .wait_for(says("1 of 3"), "Ctrl+G to 1 of 3")
        .then([&] {
            press_key(toplevel(), GDK_KEY_g,
                      static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
        })
        .wait_for(says("3 of 3"), "Shift+Ctrl+G to 3 of 3")
        .then([&] {
            g_action_group_activate_action(G_ACTION_GROUP(main_window(app)), "find-next", nullptr);
        })
        .wait_for(says("1 of 3"), "the menu's Find Next to 1 of 3")
        .then([&] { press_key(toplevel(), GDK_KEY_Escape); })
        .wait_for([&] { return !open() && gtk_widget_has_focus(GTK_WIDGET(main_view(app))); },
                  "Escape closing the bar, the page with the keyboard");
    // The first match, as the page has it.
    wait_for_page(
        rig, view, "return getSelection().toString();",
        [](const std::string& selected) { return selected == "Alpha"; },
        [&](std::string) { press_key(toplevel(), GDK_KEY_f, GDK_CONTROL_MASK); },
        "the match selected")
        .wait_for(
            [&] {
                return open() && gtk_widget_has_focus(parts().entry) &&
                       gtk_editable_get_selection_bounds(GTK_EDITABLE(parts().entry), nullptr,
                                                         nullptr) &&
                       std::string(gtk_entry_get_text(GTK_ENTRY(parts().entry))) == "alpha";
            },
            "the bar open again on its text, selected")
        .then([&] { type_text(toplevel(), "zeta"); })
        .wait_for(says("Not found"), "Not found")
        .then([&] { gtk_entry_set_text(GTK_ENTRY(parts().entry), "ALPHA"); })
        .wait_for([&] { return status().find(" of 3") != std::string::npos; }, "found again")
        .then([&] {
            loads = requests_for(server, "GET / ");
            g_action_group_activate_action(G_ACTION_GROUP(main_window(app)), "reload", nullptr);
        })
        .wait_for([&] { return requests_for(server, "GET / ") > loads && status().empty(); },
                  "the page changed, and what was found with it")
        .then([&] { press_key(toplevel(), GDK_KEY_Return); })
        .wait_for(says("1 of 3"), "a new search on the new page");
    EXPECT_EQ(rig.run_steps(), 0);
}

// An editor that handles Ctrl+F itself keeps it; the bar does not open.
TEST(FindBar, AnEditorThatTakesCtrlFKeepsIt) {
    LoopbackServer server;
    server.set_page(kFindPage);
    EngineRig rig({window("main", server.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto toplevel = [&] { return GTK_WIDGET(main_window(app)); };
    auto open = [&] {
        GtkWidget* bar = find_bar_of(main_window(app)).bar;
        return bar && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar));
    };
    int loads = 0;
    bool kept = false;
    rig.wait_for([&] { return loaded(app, server.url()); }, "the page")
        .then([&] {
            evaluate(main_view(app), "window.keepFind = true; return 1;",
                     [&](std::string) { kept = true; });
        })
        .wait_for([&] { return kept; }, "the page keeping Ctrl+F")
        .then([&] {
            loads = requests_for(server, "GET / ");
            press_key(toplevel(), GDK_KEY_f, GDK_CONTROL_MASK);
        })
        .wait_for([&] { return requests_for(server, "GET /kept?f") > 0; },
                  "the page to take Ctrl+F")
        .then(  // Keys the page leaves come back in their order: once F5 has reloaded, the bar
                // would have opened before.
            [&] { press_key(toplevel(), GDK_KEY_F5); })
        .wait_for([&] { return requests_for(server, "GET / ") > loads; }, "F5 to reload")
        .then([&] { EXPECT_FALSE(open()) << "the bar opened though the page took Ctrl+F"; });
    EXPECT_EQ(rig.run_steps(), 0);
}

struct OtherSiteBarParts {
    GtkWidget* bar;
    GtkWidget* site;
    GtkWidget* back;
    GtkWidget* open_in_browser;
};

OtherSiteBarParts other_site_bar_of(GtkWindow* window) {
    GtkWidget* bar = named_widget(GTK_WIDGET(window), "other-site-bar");
    if (!bar) return {};
    return {bar, named_widget(bar, "other-site"), named_widget(bar, "back-to-application"),
            named_widget(bar, "open-in-browser")};
}

// The way back from another site: a scripted move takes the window there freely; the bar names
// the site's origin and says its connection is not secure; "Back to Quillmark" goes back through
// the history to the application's last page, or, when the history no longer holds one, loads
// the application's address; the bar goes with the other site, and never shows on the
// application's pages or on our page for an address that cannot be reached.
TEST(OtherSiteBar, ShowsOffTheApplicationsOriginAndLeadsBack) {
    LoopbackServer application;
    LoopbackServer other;
    RefusingPort unreachable;
    other.set_page("<!doctype html><p>another site</p>");
    EngineRig rig({window("main", application.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto parts = [&] { return other_site_bar_of(main_window(app)); };
    auto go = [&](const std::string& url) {
        evaluate(main_view(app), "location.href = " + ("'" + url + "'") + "; return 1;",
                 [](std::string) {});
    };
    const std::string other_origin = "http://127.0.0.1:" + std::to_string(other.port());
    rig.wait_for([&] { return loaded(app, application.url()); }, "the application")
        .then([&] {
            ASSERT_TRUE(parts().bar && parts().site && parts().back && parts().open_in_browser);
            EXPECT_FALSE(shown(parts().bar));
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts().back)), "Back to Quillmark");
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(parts().open_in_browser)),
                         "Open in Browser");
            go(application.url("/doc"));
        })
        .wait_for([&] { return loaded(app, application.url("/doc")); },
                  "another page of the application")
        .then([&] {
            EXPECT_FALSE(shown(parts().bar));
            go(other.url("/?user=quillmark.app#https://quillmark.app"));
        })
        .wait_for(
            [&] { return loaded(app, other.url("/?user=quillmark.app#https://quillmark.app")); },
            "the other site")
        .then([&] {
            EXPECT_TRUE(shown(parts().bar));
            EXPECT_EQ(gtk_label_get_text(GTK_LABEL(parts().site)),
                      other_origin + " \u2014 not secure");
            EXPECT_EQ(gtk_info_bar_get_message_type(GTK_INFO_BAR(parts().bar)),
                      GTK_MESSAGE_WARNING);
            go(other.url("/further"));
        })
        .wait_for([&] { return loaded(app, other.url("/further")); }, "further on the other site")
        .then([&] {
            EXPECT_TRUE(shown(parts().bar));
            gtk_button_clicked(GTK_BUTTON(parts().back));
        })
        .wait_for([&] { return loaded(app, application.url("/doc")); },
                  "back through the history on the application's last page")
        .then([&] {
            EXPECT_FALSE(shown(parts().bar));
            WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(main_view(app));
            // The other site's two pages are still ahead: nothing was loaded anew.
            GList* forward = webkit_back_forward_list_get_forward_list(list);
            EXPECT_EQ(g_list_length(forward), 2u);
            g_list_free(forward);
            webkit_web_view_go_to_back_forward_list_item(
                main_view(app), webkit_back_forward_list_get_nth_item(list, 2));
        })
        .wait_for([&] { return loaded(app, other.url("/further")); },
                  "forward again on the other site")
        .then([&] {
            EXPECT_TRUE(shown(parts().bar));
            // A page filling the history with entries of its own, further back than the
            // bar looks.
            evaluate(main_view(app),
                     "for (let i = 0; i < 150; ++i) history.pushState(null, '', '?' + i);"
                     "return 1;",
                     [&](std::string) { gtk_button_clicked(GTK_BUTTON(parts().back)); });
        })
        .wait_for(
            [&] {
                return loaded(app, application.url()) &&
                       !webkit_web_view_can_go_forward(main_view(app));
            },
            "the application's address loaded anew")
        .then([&] {
            EXPECT_FALSE(shown(parts().bar));
            go(unreachable.url());
        })
        .wait_for(
            [&] {
                const char* uri = webkit_web_view_get_uri(main_view(app));
                return uri && uri == unreachable.url();
            },
            "the site that cannot be reached");
    wait_for_page(
        rig, [&] { return main_view(app); }, "return String(!!document.getElementById('retry'));",
        [](const std::string& ours) { return ours == "true"; },
        [&](std::string) { EXPECT_FALSE(shown(parts().bar)); },
        "our page for a site that cannot be reached");
    EXPECT_EQ(rig.run_steps(), 0);
}

// "Open in Browser" hands the other site's address to the desktop's browser, once, and takes the
// window back to the application.
TEST(OtherSiteBar, OpenInBrowserHandsThePageToTheBrowserAndComesBack) {
    TestHandler handler;
    LoopbackServer application;
    LoopbackServer other;
    EngineRig rig({window("main", application.url())});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto parts = [&] { return other_site_bar_of(main_window(app)); };
    const std::string away = other.url("/page?x=1");
    rig.wait_for([&] { return loaded(app, application.url()); }, "the application")
        .then([&] {
            evaluate(main_view(app), "location.href = '" + away + "'; return 1;",
                     [](std::string) {});
        })
        .wait_for([&] { return loaded(app, away) && shown(parts().bar); }, "the other site")
        .then([&] {
            EXPECT_TRUE(gtk_widget_get_sensitive(parts().open_in_browser));
            gtk_button_clicked(GTK_BUTTON(parts().open_in_browser));
        })
        .wait_for([&] { return loaded(app, application.url()); }, "back on the application")
        .then([&] { EXPECT_FALSE(shown(parts().bar)); });
    EXPECT_EQ(rig.run_steps(), 0);
    std::vector<Launch> launches = handler.settled_launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{away});
}

}  // namespace
}  // namespace quillmark::testing
