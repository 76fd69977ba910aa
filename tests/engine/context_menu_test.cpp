#include <enchant.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "shell/context_menu/gtk/web_context_menu.hpp"
#include "shell/spelling/gtk/spell_checking.hpp"
#include "shell/spelling/spelling.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/test_desktop.hpp"

// The web view's context menu as the engine offers it and the shell shapes it, opened by a real
// right click and read from the menu's widgets; spell checking in the user's languages.
namespace quillmark::testing {
namespace {

using Names = std::vector<std::string>;

// What the engine offered and what the shell left of it, for one menu, by the items' names: the
// engine's stock action ("open-link"), the program's own action ("open-link-in-browser"), "-"
// for a separator.
struct MenuRecord {
    Names offered, shaped;
};

std::string item_name(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return "-";
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
        GAction* gaction = webkit_context_menu_item_get_gaction(item);
        return gaction ? g_action_get_name(gaction) : "custom";
    }
    GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* value = g_enum_get_value(actions, action);
    std::string name = value ? value->value_nick : std::to_string(action);
    g_type_class_unref(actions);
    return name;
}

Names item_names(WebKitContextMenu* menu) {
    Names names;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        names.push_back(item_name(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    return names;
}

// Records every context menu of `view`: what the engine offered, seen before any handler runs,
// and what was left once the shell's handler (connected first) had shaped it, for a menu that
// is shown.
class MenuRecorder {
  public:
    explicit MenuRecorder(WebKitWebView* view) : m_view(view) {
        m_hook = g_signal_add_emission_hook(
            g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW), 0,
            +[](GSignalInvocationHint*, guint, const GValue* values, gpointer self) -> gboolean {
                auto* me = static_cast<MenuRecorder*>(self);
                if (g_value_get_object(&values[0]) == me->m_view) {
                    me->m_pending = item_names(WEBKIT_CONTEXT_MENU(g_value_get_object(&values[1])));
                }
                return TRUE;
            },
            this, nullptr);
        m_handler =
            g_signal_connect(view, "context-menu",
                             G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                            WebKitHitTestResult*, gpointer self) -> gboolean {
                                 auto* me = static_cast<MenuRecorder*>(self);
                                 me->m_menus.push_back({me->m_pending, item_names(menu)});
                                 return FALSE;
                             }),
                             this);
    }
    ~MenuRecorder() {
        g_signal_remove_emission_hook(g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW),
                                      m_hook);
        g_signal_handler_disconnect(m_view, m_handler);
    }
    MenuRecorder(const MenuRecorder&) = delete;
    MenuRecorder& operator=(const MenuRecorder&) = delete;

    const std::vector<MenuRecord>& menus() const { return m_menus; }

  private:
    WebKitWebView* m_view;
    gulong m_hook = 0, m_handler = 0;
    Names m_pending;
    std::vector<MenuRecord> m_menus;
};

// Presses and releases the secondary button at (x, y) of the web view, as the display would.
void right_click(WebKitWebView* view, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int root_x = 0, root_y = 0;
    gdk_window_get_origin(window, &root_x, &root_y);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = root_x + x;
        event->button.y_root = root_y + y;
        event->button.button = 3;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON3_MASK : 0;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The context menu on screen: the shown menu of a popup window of this process.
GtkMenuShell* shown_menu() {
    GList* windows = gtk_window_list_toplevels();
    GtkMenuShell* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_POPUP) continue;
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child)) found = GTK_MENU_SHELL(child);
    }
    g_list_free(windows);
    return found;
}

// Each item's label as a person reads it (without its mnemonic marker), "-" for a separator.
std::vector<std::pair<std::string, GtkWidget*>> menu_widgets(GtkMenuShell* menu) {
    std::vector<std::pair<std::string, GtkWidget*>> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        if (!gtk_widget_get_visible(widget)) continue;
        std::string label = "-";
        if (!GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
            label = text ? text : "";
            std::erase(label, '_');
        }
        items.emplace_back(label, widget);
    }
    g_list_free(children);
    return items;
}

// Chooses `item`, as a click on it does: the item acts, then the menu closes.
void choose(GtkMenuShell* menu, GtkWidget* item) {
    gtk_widget_activate(item);
    gtk_menu_shell_deactivate(menu);
}

Names menu_labels(GtkMenuShell* menu) {
    Names labels;
    for (const auto& [label, widget] : menu_widgets(menu)) labels.push_back(label);
    return labels;
}

// Steps run in turn, each handed the function that starts the next.
class Steps {
  public:
    using Step = std::function<void(std::function<void()>)>;
    Steps& then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    void run(size_t index = 0) {
        if (index < m_steps.size()) m_steps[index]([this, index] { run(index + 1); });
    }

  private:
    std::vector<Step> m_steps;
};

// The page of the menu tests, served as the hosted application is: links of every kind, an
// image, a video, text, an element whose page keeps its own menu, and text areas.
constexpr const char* kMenuPage = R"html(<!doctype html><title>menu</title>
<style>body { margin: 0; font: 16px sans-serif }
.at { position: absolute; left: 10px; width: 200px; height: 30px; display: block; margin: 0 }
textarea { font: 20px monospace; padding: 0; border: 0; height: 30px; width: 300px }</style>
<a class=at id=web style="top: 10px" href="https://example.com/a%20b?c=1&amp;d='2'#e">web</a>
<a class=at id=mail style="top: 50px" href="mailto:someone@example.com?subject=hi">mail</a>
<a class=at id=script style="top: 90px" href="javascript:void(0)">script</a>
<a class=at id=file style="top: 130px" href="file:///tmp/quillmark-menu-link">file</a>
<img class=at id=image style="top: 170px; width: 40px; height: 40px"
  src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7">
<video class=at id=video style="top: 220px; height: 40px" src="/clip.wav"></video>
<p class=at id=words style="top: 270px">Some words to select</p>
<div class=at id=guarded style="top: 320px">guarded</div>
<textarea class=at id=checked style="top: 370px"></textarea>
<textarea class=at id=unchecked style="top: 410px" spellcheck="false"></textarea>
<textarea class=at id=learned style="top: 450px"></textarea>
<script>
window.prevented = 0;
guarded.addEventListener('contextmenu', (e) => { e.preventDefault(); window.prevented++; });
</script>)html";

// A tenth of a second of silence: a media file the engine plays, and so offers to save.
std::string silent_wave() {
    const uint32_t samples = 800;  // 8 kHz, mono, 8 bits
    std::string wave;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wave.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    wave += "RIFF";
    put(36 + samples, 4);
    wave += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);
    put(8000, 4);
    put(8000, 4);
    put(1, 2);
    put(8, 2);
    wave += "data";
    put(samples, 4);
    wave.append(samples, static_cast<char>(0x80));
    return wave;
}

config::Context menu_context(const LoopbackServer& server) {
    return make_context({window("main", server.url())});
}

#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// What the engine adds to every menu of a page in a build that keeps the element inspector:
// `inspector` is the item's name, or its label.
Names with_inspector(Names names, const char* inspector = "inspect-element") {
    if (!kReleaseBuild) {
        names.push_back("-");
        names.push_back(inspector);
    }
    return names;
}

// The context menu of each kind of target, right-clicked in turn in one web view: item by item
// as shaped, and as the menu on screen reads; then "Open Link in Browser" chosen on a web link.
TEST(ContextMenu, EachTargetGetsTheItemsThatWorkHereAndTheBrowserItemOpensTheLink) {
    TestHandler handler;
    LoopbackServer server;
    server.set_page(kMenuPage);
    server.route("/clip.wav", "audio/wav", silent_wave());
    EngineRig rig(menu_context(server));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    std::unique_ptr<MenuRecorder> recorder;

    const Names link_items = {"open-link", "download-link", "copy-link-to-clipboard",
                              "open-link-in-browser"};
    const Names mail_items = {"open-link", "copy-link-to-clipboard", "open-link-in-browser"};
    const Names other_link_items = {"open-link", "copy-link-to-clipboard"};
    struct Case {
        const char* what;
        int x, y;
        Names shaped;
        Names labels;  // on screen; empty: not compared
    };
    const std::vector<Case> cases = {
        {"a web link", 30, 25, with_inspector(link_items),
         with_inspector(
             {"Open Link", "Download Linked File", "Copy Link Location", "Open Link in Browser"},
             "Inspect Element")},
        {"a mail link", 30, 65, with_inspector(mail_items), {}},
        {"a javascript: link", 30, 105, with_inspector(other_link_items), {}},
        {"a file: link", 30, 145, with_inspector(other_link_items), {}},
        {"an image",
         30,
         190,
         with_inspector(
             {"download-image", "copy-image-to-clipboard", "copy-image-url-to-clipboard"}),
         {}},
        {"a video",
         30,
         240,
         with_inspector({"media-play", "media-mute", "toggle-media-controls", "toggle-media-loop",
                         "enter-video-fullscreen", "-", "copy-video-link-to-clipboard",
                         "download-media"}),
         {}},
        {"a selection", 30, 285, with_inspector({"copy"}), {}},
        {"a blank area", 600, 500, with_inspector({"go-back", "go-forward", "stop", "reload"}),
         with_inspector({"Back", "Forward", "Stop", "Reload"}, "Inspect Element")},
    };
    std::vector<Names> labels_seen;
    std::string web_address;  // the web link's address, as the page resolved it
    Steps steps;
    steps.then([&](auto next) {
        when([&] { return app.get_window("main") && !webkit_web_view_is_loading(view()); },
             [&, next] {
                 recorder = std::make_unique<MenuRecorder>(view());
                 next();
             },
             app, 20s, "the page");
    });
    // The page's own handler prevents the default: no menu at all. The menus that follow come
    // after it, so a menu of its would show as one too many.
    steps.then([&](auto next) {
        right_click(view(), 30, 335);
        when_page(
            view, "return String(window.prevented);", [](const std::string& t) { return t == "1"; },
            [next](std::string) { next(); }, app, 10s, "the page's contextmenu handler");
    });
    // The engine offers to save a video only once it has its player.
    steps.then([&](auto next) {
        when_page(
            view, "return String(video.readyState >= 1);",
            [](const std::string& t) { return t == "true"; }, [next](std::string) { next(); }, app,
            10s, "the video's metadata");
    });
    steps.then([&](auto next) {
        evaluate(view(), "getSelection().selectAllChildren(words); return web.href;",
                 [&, next](std::string href) {
                     web_address = std::move(href);
                     next();
                 });
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        steps.then([&, i](auto next) {
            right_click(view(), cases[i].x, cases[i].y);
            when([&, i] { return recorder->menus().size() == i + 1 && shown_menu(); },
                 [&, next] {
                     GtkMenuShell* menu = shown_menu();
                     labels_seen.push_back(menu_labels(menu));
                     gtk_menu_shell_deactivate(menu);
                     when([] { return !shown_menu(); }, next, app, 10s, "the menu to close");
                 },
                 app, 10s, std::string("the menu of ") + cases[i].what);
        });
    }
    steps.then([&](auto) {
        right_click(view(), 30, 25);
        when([&] { return recorder->menus().size() == cases.size() + 1 && shown_menu(); },
             [&] {
                 GtkMenuShell* menu = shown_menu();
                 for (const auto& [label, widget] : menu_widgets(menu)) {
                     if (label == "Open Link in Browser") {
                         choose(menu, widget);
                         return app.exit(0);
                     }
                 }
                 ADD_FAILURE() << "no Open Link in Browser on screen";
                 app.exit(97);
             },
             app, 10s, "the web link's menu, again");
    });
    steps.run();
    EXPECT_EQ(rig.run(90s), 0);

    ASSERT_TRUE(recorder);
    const std::vector<MenuRecord>& menus = recorder->menus();
    ASSERT_EQ(menus.size(), cases.size() + 1);
    ASSERT_EQ(labels_seen.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(menus[i].shaped, c.shaped)
            << c.what << "; the engine offered " << ::testing::PrintToString(menus[i].offered);
        if (!c.labels.empty()) {
            EXPECT_EQ(labels_seen[i], c.labels) << c.what;
        }
    }
    // What was taken away or put in place of the program's own was offered: the engine's link
    // and video menus ask for new windows and downloads.
    for (const char* removed : {"open-link-in-new-window", "download-link-to-disk"})
        EXPECT_NE(std::ranges::find(menus[0].offered, removed), menus[0].offered.end()) << removed;
    for (const char* removed : {"open-video-in-new-window", "download-video-to-disk"})
        EXPECT_NE(std::ranges::find(menus[5].offered, removed), menus[5].offered.end()) << removed;

    std::vector<Launch> launches = handler.wait_for(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(web_address, "https://example.com/a%20b?c=1&d=%272%27#e");
    EXPECT_EQ(launches[0].arguments, Names{web_address});
    EXPECT_TRUE(launches[0].session_leader);
    EXPECT_EQ(launches[0].standard_input, "/dev/null");
    EXPECT_EQ(handler.settled_launches().size(), 1u);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// "Download Linked File" saves the link's file in the download folder, as the person asked.
TEST(ContextMenu, DownloadLinkedFileSavesTheLinksFile) {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    ASSERT_TRUE(folder);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    LoopbackServer server;
    server.set_page(
        "<!doctype html><a href=\"/report.txt\" style=\"position: fixed; left: 0; top: 0; "
        "display: block; width: 200px; height: 40px\">report</a>");
    server.route("/report.txt", "text/plain", "the report");
    EngineRig rig(menu_context(server));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    const std::string saved = std::string(folder) + "/report.txt";
    when([&] { return app.get_window("main") && !webkit_web_view_is_loading(view()); },
         [&] {
             right_click(view(), 30, 20);
             when([] { return shown_menu() != nullptr; },
                  [&] {
                      GtkMenuShell* menu = shown_menu();
                      for (const auto& [label, widget] : menu_widgets(menu)) {
                          if (label == "Download Linked File") {
                              choose(menu, widget);
                              when([&] { return std::filesystem::exists(saved); },
                                   [&] { app.exit(0); }, app, 10s, "the file to be saved");
                              return;
                          }
                      }
                      ADD_FAILURE() << "no Download Linked File on screen";
                      app.exit(97);
                  },
                  app, 10s, "the link's menu");
         },
         app, 20s, "the page");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(read_file(saved), "the report");
}

// Types `text` into the focused element as the keyboard would, through the engine's typing.
void type_text(WebKitWebView* view, const char* text) {
    webkit_web_view_execute_editing_command_with_argument(view, "InsertText", text);
}

// The menu page in the shell, with its menus recorded, for the spelling tests.
struct SpellingSession {
    LoopbackServer server;
    EngineRig rig{menu_context(server)};
    bool built = rig.build();
    shell::AppHandle app = rig.app();
    std::unique_ptr<MenuRecorder> recorder;
    Steps steps;

    SpellingSession() {
        server.set_page(kMenuPage);
        steps.then([this](auto next) {
            when([this] { return app.get_window("main") && !webkit_web_view_is_loading(view()); },
                 [this, next] {
                     recorder = std::make_unique<MenuRecorder>(view());
                     next();
                 },
                 app, 20s, "the page");
        });
    }

    WebKitWebView* view() { return web_view_of(*app.get_window("main")); }

    // Types `word` and a space into the text area `id`, opens the menu at (x, y) and hands the
    // menu on screen to `then`.
    void menu_after_typing(std::string id, std::string word, int x, int y,
                           std::function<void(GtkMenuShell*)> then) {
        evaluate(view(), id + ".focus(); return 1;", [=, this](std::string) {
            type_text(view(), word.c_str());
            type_text(view(), " ");
            when_page([this] { return view(); }, "return " + id + ".value;",
                      [word](const std::string& t) { return t == word + " "; },
                      [=, this](std::string) {
                          size_t before = recorder->menus().size();
                          right_click(view(), x, y);
                          when(
                              [=, this] {
                                  return recorder->menus().size() == before + 1 && shown_menu();
                              },
                              [then] { then(shown_menu()); }, app, 10s, "the text area's menu");
                      },
                      app, 10s, "the typed word");
        });
    }

    int run() {
        steps.run();
        return rig.run(60s);
    }
};

// A misspelled word typed into a text area gets the engine's suggestions first in its menu, then
// the spelling items, and choosing a suggestion replaces the word; with spellcheck="false" there
// are none.
TEST(Spelling, SuggestionsReplaceTheWordWhereThePageChecks) {
    SpellingSession session;
    Names checked_labels, unchecked_labels;
    std::string chosen;
    session.steps.then([&](auto next) {
        session.menu_after_typing("checked", "wroet", 15, 385, [&, next](GtkMenuShell* menu) {
            auto items = menu_widgets(menu);
            checked_labels = menu_labels(menu);
            if (items.empty() ||
                session.recorder->menus().back().shaped.front() != "spelling-guess") {
                gtk_menu_shell_deactivate(menu);
                return next();
            }
            chosen = items.front().first;
            choose(menu, items.front().second);
            when_page([&] { return session.view(); }, "return checked.value;",
                      [&](const std::string& t) { return t == chosen + " "; },
                      [next](std::string) { next(); }, session.app, 10s, "the word replaced");
        });
    });
    session.steps.then([&](auto) {
        session.menu_after_typing("unchecked", "wroet", 15, 425, [&](GtkMenuShell* menu) {
            unchecked_labels = menu_labels(menu);
            gtk_menu_shell_deactivate(menu);
            session.app.exit(0);
        });
    });
    EXPECT_EQ(session.run(), 0);

    ASSERT_TRUE(session.recorder);
    const std::vector<MenuRecord>& menus = session.recorder->menus();
    ASSERT_EQ(menus.size(), 2u);
    const Names& checked = menus[0].shaped;
    size_t guesses =
        std::ranges::find_if_not(checked,
                                 [](const std::string& name) { return name == "spelling-guess"; }) -
        checked.begin();
    EXPECT_GE(guesses, 1u) << ::testing::PrintToString(checked);
    // The engine's Ignore Spelling does nothing with this engine: not offered. Learn Spelling
    // is the program's own.
    EXPECT_EQ(
        Names(checked.begin() + guesses, checked.begin() + std::min(checked.size(), guesses + 3)),
        (Names{"-", "learn-spelling", "-"}))
        << ::testing::PrintToString(checked);
    EXPECT_EQ(Names(checked_labels.begin() + guesses,
                    checked_labels.begin() + std::min(checked_labels.size(), guesses + 3)),
              (Names{"-", "Learn Spelling", "-"}))
        << ::testing::PrintToString(checked_labels);
    EXPECT_NE(chosen, "");
    EXPECT_NE(chosen, "wroet");
    for (const char* spelling :
         {"spelling-guess", "no-guesses-found", "ignore-spelling", "learn-spelling"}) {
        EXPECT_EQ(std::ranges::find(menus[1].shaped, spelling), menus[1].shaped.end())
            << spelling << " in " << ::testing::PrintToString(menus[1].shaped);
    }
    EXPECT_EQ(std::ranges::find(unchecked_labels, "Learn Spelling"), unchecked_labels.end());
}

// A word learned from the menu goes to the spelling library's personal word list, where a later
// run finds it. (WebKitGTK 2.50's own item never hands the word to the library: no call of
// enchant_dict_add reaches it. The item is the program's own.)
// When the file at `path` was last changed, in seconds since the epoch; 0 when it is not there.
std::time_t modified_at(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
}

TEST(Spelling, AWordLearnedFromTheMenuIsKeptInThePersonalWordList) {
    SpellingSession session;
    const std::string word_list = std::string(g_get_user_config_dir()) + "/enchant/en_US.dic";
    Names again_names;
    session.steps.then([&](auto) {
        session.menu_after_typing("learned", "quillmarkish", 30, 465, [&](GtkMenuShell* menu) {
            for (const auto& [label, widget] : menu_widgets(menu)) {
                if (label == "Learn Spelling") {
                    // The spelling library sees a change of the list by its modification time,
                    // in whole seconds, and the engine created the list when it opened its
                    // dictionary: a word learned within that second is known from the next run
                    // only. A person never learns that fast; the test waits the second out.
                    when([&] { return std::time(nullptr) > modified_at(word_list); },
                         [&, menu, item = widget] { choose(menu, item); }, session.app, 5s,
                         "a second since the list was made");
                    return when(
                        [&] {
                            return read_file(word_list).find("quillmarkish") != std::string::npos;
                        },
                        [&] {
                            // The engine knows it at once: typed again, it is no longer marked.
                            session.menu_after_typing(
                                "checked", "quillmarkish", 30, 385, [&](GtkMenuShell* again) {
                                    again_names = session.recorder->menus().back().shaped;
                                    gtk_menu_shell_deactivate(again);
                                    session.app.exit(0);
                                });
                        },
                        session.app, 10s, "the learned word's list");
                }
            }
            ADD_FAILURE() << "no Learn Spelling: " << ::testing::PrintToString(menu_labels(menu));
            gtk_menu_shell_deactivate(menu);
            session.app.exit(97);
        });
    });
    EXPECT_EQ(session.run(), 0);
    for (const char* spelling : {"spelling-guess", "no-guesses-found", "learn-spelling"}) {
        EXPECT_EQ(std::ranges::find(again_names, spelling), again_names.end())
            << spelling << " in " << ::testing::PrintToString(again_names);
    }
    // A broker of its own, as a later run of the program starts with, accepts the word.
    EnchantBroker* broker = enchant_broker_init();
    EnchantDict* dictionary = enchant_broker_request_dict(broker, "en_US");
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(enchant_dict_check(dictionary, "quillmarkish", -1), 0);
    EXPECT_NE(enchant_dict_check(dictionary, "wroet", -1), 0);
    enchant_broker_free_dict(broker, dictionary);
    enchant_broker_free(broker);
}

// A visible splash, and a main window made hidden whose page `server` holds back; the engine's
// spelling, one switch for the whole process, off.
std::vector<config::WindowDefinition> splash_and_loading_main(LoopbackServer& server) {
    webkit_web_context_set_spell_checking_enabled(webkit_web_context_get_default(), FALSE);
    server.hold(true);
    return {window("splash", kSplashPage), window("main", server.url(), false)};
}

bool spelling_on() {
    return webkit_web_context_get_spell_checking_enabled(webkit_web_context_get_default());
}

// The engine reads its dictionaries on the UI thread: not while the hidden main window loads
// (the splash shown meanwhile), but a moment after its page has, or at once for a key.
TEST(Spelling, StartsAMomentAfterTheHiddenWindowsPageHasLoaded) {
    LoopbackServer server;
    EngineRig rig(splash_and_loading_main(server));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto main_loading = [&] {
        return webkit_web_view_is_loading(web_view_of(*app.get_window("main")));
    };
    when([&] { return server.requests() > 0; },
         [&] {
             after(1000ms, [&] {
                 EXPECT_FALSE(spelling_on()) << "switched on while the main window loads";
                 server.hold(false);
                 when([&] { return !main_loading(); },
                      [&] {
                          EXPECT_FALSE(spelling_on()) << "switched on before the window is drawn";
                          when(
                              spelling_on, [&] { app.exit(0); }, app, 3s, "spelling on");
                      },
                      app, 10s, "the main page to load");
             });
         },
         app, 10s, "the main window's request");
    EXPECT_EQ(rig.run(), 0);
}

TEST(Spelling, StartsAtTheFirstKeyIfThatComesSooner) {
    LoopbackServer server;
    EngineRig rig(splash_and_loading_main(server));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    when([&] { return server.requests() > 0; },
         [&] {
             after(500ms, [&] {
                 EXPECT_FALSE(spelling_on());
                 // A key as the toolkit hands it on from the display.
                 GtkWidget* splash = GTK_WIDGET(gtk_window_of(*app.get_window("splash")));
                 GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
                 key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(splash)));
                 key->key.keyval = GDK_KEY_a;
                 key->key.time = GDK_CURRENT_TIME;
                 gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                               gdk_display_get_default())));
                 gtk_main_do_event(key);
                 gdk_event_free(key);
                 EXPECT_TRUE(spelling_on()) << "not switched on before the key was handed on";
                 server.hold(false);
                 app.exit(0);
             });
         },
         app, 10s, "the main window's request");
    EXPECT_EQ(rig.run(), 0);
}

// The user's languages, as GLib lists them from the environment, reach the engine as the
// dictionaries it checks with: a test-made German dictionary next to the system's English one.
TEST(Spelling, TheEngineChecksInTheLanguagesOfTheLocale) {
    std::string folder = std::string(g_get_user_config_dir()) + "/enchant/hunspell";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/de_DE.aff") << "SET UTF-8\n";
    std::ofstream(folder + "/de_DE.dic") << "2\nHaus\nWort\n";
    Names installed = shell::gtk::installed_dictionaries();
    ASSERT_NE(std::ranges::find(installed, "de_DE"), installed.end());
    ASSERT_NE(std::ranges::find(installed, "en_US"), installed.end())
        << "the tests need the hunspell-en-us package";
    std::ranges::sort(installed);
    std::string first_english =
        *std::ranges::find_if(installed, [](const std::string& n) { return n.starts_with("en"); });
    struct Case {
        const char* language;  // LANGUAGE, which GLib reads before the other variables
        Names expected;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", {"de_DE"}},          {"de_AT.UTF-8", {"de_DE"}},
        {"de_CH:en_US", {"de_DE", "en_US"}}, {"en_US.UTF-8:de", {"en_US", "de_DE"}},
        {"nl_NL.UTF-8", {first_english}},    {"C", {first_english}},
    };
    const char* saved = g_getenv("LANGUAGE");
    std::string kept = saved ? saved : "";
    for (const Case& c : cases) {
        g_setenv("LANGUAGE", c.language, TRUE);
        auto context =
            shell::toolkit::GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        shell::gtk::enable_spell_checking(context.get());
        EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context.get())) << c.language;
        Names loaded;
        if (const char* const* languages =
                webkit_web_context_get_spell_checking_languages(context.get())) {
            for (const char* const* language = languages; *language; ++language)
                loaded.emplace_back(*language);
        }
        EXPECT_EQ(loaded, c.expected) << c.language;
    }
    if (saved) {
        g_setenv("LANGUAGE", kept.c_str(), TRUE);
    } else {
        g_unsetenv("LANGUAGE");
    }
}

}  // namespace
}  // namespace quillmark::testing
