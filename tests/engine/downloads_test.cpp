/*
 * Clicks and runs scripts in a page served over loopback, then checks what lies in the download
 * folder, what the window's notice says and whether the page stayed where it was. The
 * parameterised test does one action per case and compares the folder once the loop has ended. The
 * two notice tests chain their waits, one through the notice's buttons, the other through a
 * desktop notification sent while the window is minimised. All of them empty and fill the same
 * user download folder, so they must not run side by side on it.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/downloads/gtk/download_notice.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/notification_server.hpp"
#include "support/page_probe.hpp"
#include "support/test_desktop.hpp"
#include "support/window_manager.hpp"

// What a person asks to download is saved in the download folder under a safe name, and the
// window says so; what nobody asked for is never saved.
namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// What a person can click, one row each, 50 pixels apart from the top: y = 10 + 50 * row.
constexpr const char* kStartPage = R"page(<!doctype html><title>start</title>
<style>
  a, button { position: fixed; left: 0; display: block; width: 300px; height: 40px; }
  iframe { position: fixed; left: 0; top: 510px; width: 300px; height: 60px; border: 0; }
</style>
<a id="file" href="/file.bin" download style="top: 10px">file</a>
<button id="export" style="top: 60px">export</button>
<button id="data" style="top: 110px">data</button>
<a href="/attachment" style="top: 160px">attachment</a>
<a href="/binary" style="top: 210px">binary</a>
<a href="/go" style="top: 260px">redirected</a>
<a href="/file.bin" download="../../.bashrc" style="top: 310px">hostile</a>
<a href="/evil" style="top: 360px">evil</a>
<a href="/broken" style="top: 410px">broken</a>
<button id="later" style="top: 460px">later</button>
<form method="post" action="/attachment"><button style="left: 320px; top: 10px">send</button></form>
<iframe src="/framed"></iframe>
<script>
window.marker = 'original';
function hand(href, name) {
  const a = document.createElement('a');
  a.href = href; a.download = name; a.click();
}
document.getElementById('export').onclick = () =>
  hand(URL.createObjectURL(new Blob(['# My words\n'], {type: 'text/markdown'})), 'note.md');
document.getElementById('data').onclick = () => hand('data:text/plain,data%20text', 'data.txt');
// A script's click on a download link after a person's click elsewhere is no person's.
document.getElementById('later').onclick = () =>
  setTimeout(() => document.getElementById('file').click(), 0);
</script>)page";

// The middle of a row: its top is at 10 + 50 * n and it is 40 high, so row(3) is 180, inside 160
// to 200. Row 10 gives 530, which falls in the frame that starts at 510, on the link inside it.
int row(int n) {
    return 30 + 50 * n;
}

// One case of the download test. The fields are filled by position, so a case that needs a late
// one, such as click_x, writes out the defaults before it.
struct DownloadCase {
    const char* name;
    // Run in the start page once it has loaded.
    std::string action;
    // The row a person clicks after the action, when not negative.
    int click_row;
    // What the folder holds at the end besides what was there, and what the notice says then
    // (its start; empty for no notice).
    Files saved;
    // Compared as a prefix, so a case can leave open what follows, such as the system's reason for
    // a failure.
    std::string notice;
    // Files put in the folder before the launch; they must still be there, unchanged, at the end.
    Files there = {};
    // Puts a plain file where the folder should be, so that no download can be written.
    bool unwritable = false;
    // A path the server must not have been asked for by GET. This is stricter than an empty
    // folder, since a download fetched and then dropped would fail too. Empty skips the check.
    std::string never_requested = "";
    int click_x = 20;  // the second column is at 340
};

// GoogleTest finds this by its name and argument type and prints the case's name with a failure,
// in place of the bytes of the struct.
void PrintTo(const DownloadCase& c, std::ostream* out) {
    *out << c.name;
}

// Holds each byte value 16 times, zero bytes and line ends among them, so a save that stops at a
// zero or translates line ends gives a different content.
std::string binary_body() {
    std::string body;
    for (int i = 0; i < 4096; ++i) body.push_back(static_cast<char>(i % 256));
    return body;
}

// Reads what is in the folder by name and content. Each entry counts, so a leftover partial file
// or a second copy makes the comparison fail. The folder must exist, as the iterator throws
// otherwise.
Files folder_files(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

// Searches depth first and returns the first match, the widget itself included, or null. The
// result stays owned by its parent, so callers must not release it.
GtkWidget* find_named(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = find_named(GTK_WIDGET(child->data), name);
    // Only the list is the caller's to free; the widgets in it belong to the container.
    g_list_free(children);
    return found;
}

// The same depth-first search by type: the first label found wins.
GtkWidget* find_label(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = find_label(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// What the window's notice says, "" while it is not shown.
std::string notice_text(const shell::Window& window) {
    GtkWidget* bar =
        find_named(GTK_WIDGET(window.native_window()), shell::gtk::DownloadNotice::kWidgetName);
    // The bar may exist while hidden, with an old text in its label, so a hidden bar counts as no
    // notice.
    if (!bar || !gtk_widget_get_visible(bar)) return "";
    GtkWidget* label = find_label(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar)));
    return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// A click on the notice's button of that label, as a person's.
bool press(const shell::Window& window, const char* label) {
    // Returns false when there is no bar or no visible button with that label, so callers check
    // the result. The label is compared as it was set, mnemonic underscore included: "_Open"
    // matches, "Open" does not.
    GtkWidget* bar =
        find_named(GTK_WIDGET(window.native_window()), shell::gtk::DownloadNotice::kWidgetName);
    if (!bar) return false;
    GList* buttons =
        gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar))));
    bool pressed = false;
    for (GList* item = buttons; item && !pressed; item = item->next) {
        GtkWidget* button = GTK_WIDGET(item->data);
        if (GTK_IS_BUTTON(button) && gtk_widget_get_visible(button) &&
            g_strcmp0(gtk_button_get_label(GTK_BUTTON(button)), label) == 0) {
            // Emits the button's signal directly, with no pointer event. The loop ends with this
            // press, so no widget is touched once its handler has run.
            gtk_button_clicked(GTK_BUTTON(button));
            pressed = true;
        }
    }
    g_list_free(buttons);
    return pressed;
}

// Gives an empty folder at the place where GLib finds the user's downloads, deleting whatever was
// there, be it a folder or a file. The path is empty when no such place is set, which the tests
// assert against before they go on.
fs::path fresh_download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!special) return {};
    fs::remove_all(special);
    fs::create_directories(special);
    return special;
}

// The routes behind the start page's links. /attachment and /evil name their file in a header,
// while /binary has neither a header nor a download attribute, so its file is named after the
// path.
void serve(LoopbackServer& server) {
    server.route("/start", "text/html", kStartPage);
    server.route("/file.bin", "application/octet-stream", "file contents");
    server.route("/attachment", "application/pdf", "%PDF-1.4 report",
                 {"Content-Disposition: attachment; filename=\"report.pdf\""});
    server.route("/binary", "application/octet-stream", binary_body());
    server.redirect("/go", "/attachment");
    // The encoded name has two steps up written with backslashes, a leading dot, and a
    // right-to-left override before "txt.sh", which would make the end read as "hs.txt" on screen.
    // It must be saved as evil_txt.sh: no path, no leading dot, and an underscore for the
    // override.
    server.route("/evil", "text/plain", "#!/bin/sh\necho hello\n",
                 {"Content-Disposition: attachment; "
                  "filename*=UTF-8''..%5C..%5C.evil%E2%80%AEtxt.sh"});
    // The body is 1048576 bytes long. The case that clicks this link expects an empty folder, so a
    // partial file left under any name fails it.
    server.route_broken("/broken", "application/octet-stream", std::string(1 << 20, 'b'), 1000,
                        {"Content-Disposition: attachment; filename=\"broken.bin\""});
    server.route("/framed", "text/html",
                 "<a href=\"/file.bin\" download style=\"display: block; width: 300px; "
                 "height: 40px\">framed</a>");
}

class Downloads : public ::testing::TestWithParam<DownloadCase> {};

// Takes one case from folder to verdict. The callbacks only collect the notice and the page's
// state and then end the loop; nearly all comparisons come after the run, when no download is
// being handled by the loop any more.
TEST_P(Downloads, APersonsAreSavedAndNoOneElses) {
    const DownloadCase& c = GetParam();
    const fs::path folder = fresh_download_folder();
    ASSERT_FALSE(folder.empty());
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before the application starts.
    for (const auto& [name, content] : c.there) std::ofstream(folder / name) << content;
    // Whoever runs the tests (root too) cannot write a folder that a file stands in place of.
    if (c.unwritable) {
        // The folder has to go first, as a stream cannot open a directory for writing. Opening a
        // path below the plain file then fails with "Not a directory", the reason the case expects
        // in the notice.
        fs::remove_all(folder);
        std::ofstream(folder) << "not a folder";
    }

    LoopbackServer server;
    serve(server);
    EngineRig rig({window("main", server.url("/start"))});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // Looks the window up at each call, so no view pointer is kept between the steps of the loop.
    std::function<WebKitWebView*()> view = [app] { return web_view_of(*app.get_window("main")); };
    std::string notice, page;
    when([&] { return !webkit_web_view_is_loading(view()); },
         [&] {
             // The script runs as a function body, so an empty action leaves just "; return
             // true;", which is valid and does nothing.
             evaluate(view(), c.action + "; return true;", [](std::string) {});
             if (c.click_row >= 0) click(view(), c.click_x, row(c.click_row));
             // What must not happen is given a second and a half to happen.
             after(1500ms, [&] {
                 // rfind from position 0 tests for a prefix. An empty expectation matches at the
                 // first look, even if a notice is shown, so for those cases the delay above is
                 // all the time a wrong download gets, and the check after the run demands that
                 // the notice be empty.
                 when(
                     [&] {
                         notice = notice_text(*app.get_window("main"));
                         return notice.rfind(c.notice, 0) == 0 &&
                                (c.notice.empty() || notice.size());
                     },
                     [&] {
                         // A page that had gone elsewhere would answer with another path and no
                         // marker, such as "/attachment undefined". The loop ends only in the
                         // answer's callback, since the page must still be there to reply.
                         evaluate(view(), "return location.pathname + ' ' + window.marker",
                                  [&](std::string text) {
                                      page = std::move(text);
                                      app.exit(0);
                                  });
                     },
                     app, 10s, "the notice to say " + c.notice);
             });
         },
         app, 10s, "the start page to load");
    EXPECT_EQ(rig.run(), 0);
    if (c.unwritable) {
        // The file that stood in for the folder must not have been overwritten or replaced by the
        // failed save.
        std::ifstream in(folder);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "not a folder");
        // folder_files needs a directory to read, so the folder is put back before the comparison,
        // which then expects it empty.
        fs::remove(folder);
        fs::create_directories(folder);
    }

    EXPECT_EQ(notice.substr(0, c.notice.size()), c.notice);
    // An empty prefix matches every text, so the check above says nothing in this case and the
    // whole notice is compared.
    if (c.notice.empty()) {
        EXPECT_EQ(notice, "");
    }
    EXPECT_EQ(page, "/start original") << "the page went elsewhere";
    // insert keeps an entry that is already there, so an earlier file's content wins. With note.md
    // in the folder, the export has to appear as "note (1).md" beside "older words".
    Files expected = c.there;
    expected.insert(c.saved.begin(), c.saved.end());
    EXPECT_EQ(folder_files(folder), expected);
    for (const auto& [name, content] : c.saved) {
        struct stat st;
        // Stops the test if the file is missing, as st would be read unset below.
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0) << name;
        // 0111 covers the execute bits of owner, group and others: mode 0644 gives 0, while 0755
        // gives 0111 and fails.
        EXPECT_EQ(st.st_mode & 0111, 0u) << name << " can be run";
    }
    if (!c.never_requested.empty()) {
        for (const std::string& head : server.request_heads()) {
            // The space after the path closes it, so a request for a longer path that merely
            // starts the same is not taken for this one.
            EXPECT_NE(head.rfind("GET " + c.never_requested + " ", 0), 0u)
                << "the server was asked for " << c.never_requested;
        }
    }
}

// Ends with the opening quote, to which the cases add the file name. Those that add the closing
// quote too fix where the name ends; "evil" alone leaves the rest to the folder check.
const char* const kSaved = "Saved \u201C";

// The first group is a person's clicks and the last is scripts, timers and clicks inside a frame.
// Two cases click row 0: at x 20 it is the plain download link, at 340 the form's button beside
// it. "../../.bashrc" has to become "bashrc", losing both the path and the leading dot. Row 9 is a
// real click, but its handler clicks the download link from a timer, so nothing may be saved or
// even requested.
INSTANTIATE_TEST_SUITE_P(
    Cases, Downloads,
    ::testing::Values(
        DownloadCase{"AClickedDownloadLinkIsSaved",
                     "",
                     0,
                     {{"file.bin", "file contents"}},
                     std::string(kSaved) + "file.bin\u201D in downloads"},
        DownloadCase{"AnExportThePageMadeOnAClickIsSaved",
                     "",
                     1,
                     {{"note.md", "# My words\n"}},
                     std::string(kSaved) + "note.md\u201D in downloads"},
        DownloadCase{"ADataExportOnAClickIsSaved",
                     "",
                     2,
                     {{"data.txt", "data text"}},
                     std::string(kSaved) + "data.txt\u201D in downloads"},
        DownloadCase{"AClickedAttachmentIsSavedAndThePageStays",
                     "",
                     3,
                     {{"report.pdf", "%PDF-1.4 report"}},
                     std::string(kSaved) + "report.pdf"},
        DownloadCase{"AClickedLinkThatCannotBeShownIsSaved",
                     "",
                     4,
                     {{"binary", binary_body()}},
                     std::string(kSaved) + "binary"},
        DownloadCase{"ARedirectOfAClickedLinkIsStillThePersons",
                     "",
                     5,
                     {{"report.pdf", "%PDF-1.4 report"}},
                     std::string(kSaved) + "report.pdf"},
        DownloadCase{"AFormsAttachmentIsSavedWhenItsButtonIsClicked",
                     "",
                     0,
                     {{"report.pdf", "%PDF-1.4 report"}},
                     std::string(kSaved) + "report.pdf",
                     {},
                     false,
                     "",
                     340},
        DownloadCase{
            "AFormAScriptSendsSavesNothing", "document.querySelector('form').submit()", -1, {}, ""},
        DownloadCase{"ANameThatLeavesTheFolderStaysInIt",
                     "",
                     6,
                     {{"bashrc", "file contents"}},
                     std::string(kSaved) + "bashrc"},
        DownloadCase{"AServersHostileNameIsMadeSafeAndNeverRuns",
                     "",
                     7,
                     {{"evil_txt.sh", "#!/bin/sh\necho hello\n"}},
                     std::string(kSaved) + "evil"},
        DownloadCase{"ANameTakenGetsANumberAndTheOtherFileStays",
                     "",
                     1,
                     {{"note (1).md", "# My words\n"}},
                     std::string(kSaved) + "note (1).md\u201D",
                     {{"note.md", "older words"}}},
        DownloadCase{"AFailureMidwayLeavesNothingAndIsTold",
                     "",
                     8,
                     {},
                     "Could not save \u201Cbroken.bin\u201D: "},
        DownloadCase{"AFolderThatCannotBeWrittenIsTold",
                     "",
                     0,
                     {},
                     "Could not save \u201Cfile.bin\u201D: Not a directory",
                     {},
                     true},
        // Nobody asked for these.
        DownloadCase{"AScriptsClickOnADownloadLinkSavesNothing",
                     "document.getElementById('file').click()",
                     -1,
                     {},
                     "",
                     {},
                     false,
                     "/file.bin"},
        DownloadCase{"AScriptsClickAfterAPersonsClickElsewhereSavesNothing",
                     "",
                     9,
                     {},
                     "",
                     {},
                     false,
                     "/file.bin"},
        DownloadCase{"AnExportNobodyClickedSavesNothing",
                     "hand(URL.createObjectURL(new Blob(['x'])), 'made.txt')",
                     -1,
                     {},
                     ""},
        DownloadCase{"ADataExportFromATimerSavesNothing",
                     "setTimeout(() => hand('data:,x', 'timer.txt'), 100)",
                     -1,
                     {},
                     ""},
        DownloadCase{"ARedirectNobodyClickedSavesNothing", "location.href = '/go'", -1, {}, ""},
        DownloadCase{"AnAttachmentInAFrameSavesNothing",
                     "document.querySelector('iframe').src = '/attachment'",
                     -1,
                     {},
                     ""},
        DownloadCase{
            "AClickOnADownloadLinkInAFrameSavesNothing", "", 10, {}, "", {}, false, "/file.bin"}),
    [](const auto& test) { return std::string(test.param.name); });

// The notice's buttons hand the saved file to the file manager, and to the desktop's application
// for its type; a script is never handed to one, although the desktop has one for it.
TEST(DownloadNotice, ShowsTheFileInItsFolderAndOpensItButNeverAScript) {
    TestHandler handler;
    FileManagerStandIn file_manager;
    const fs::path folder = fresh_download_folder();
    ASSERT_FALSE(folder.empty());
    LoopbackServer server;
    serve(server);
    EngineRig rig({window("main", server.url("/start"))});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto main = [app] { return app.get_window("main"); };
    // Returns a predicate with its own copy of the text, as it is polled long after this call has
    // returned.
    auto says = [&](std::string start) {
        return [main, start] { return notice_text(*main()).rfind(start, 0) == 0; };
    };
    std::string refusal;
    when([&] { return !webkit_web_view_is_loading(web_view_of(*main())); },
         [&] {
             click(web_view_of(*main()), 20, row(1));
             when(
                 says("Saved \u201Cnote.md\u201D"),
                 [&] {
                     EXPECT_TRUE(press(*main(), "Show in _Folder"));
                     // Each button's effect is awaited before the next press, so the file
                     // manager's call comes from the first button and the launch from the second.
                     when([&] { return !file_manager.calls().empty(); },
                          [&] {
                              EXPECT_TRUE(press(*main(), "_Open"));
                              when([&] { return !handler.launches().empty(); },
                                   [&] {
                                       // Row 7 is the link whose file is saved as evil_txt.sh. The
                                       // save itself must succeed; only opening it is refused.
                                       click(web_view_of(*main()), 20, row(7));
                                       when(
                                           says("Saved \u201Cevil_txt.sh\u201D"),
                                           [&] {
                                               EXPECT_TRUE(press(*main(), "_Open"));
                                               when(
                                                   says("Could not open"),
                                                   [&] {
                                                       // Kept while the window is still there to be read;
                                                       // the full wording is compared after the run.
                                                       refusal = notice_text(*main());
                                                       app.exit(0);
                                                   },
                                                   app, 10s, "the script's refusal");
                                           },
                                           app, 10s, "the script to be saved");
                                   },
                                   app, 10s, "the default application to start");
                          },
                          app, 10s, "the file manager to be asked");
                 },
                 app, 10s, "the export to be saved");
         },
         app, 10s, "the start page to load");
    EXPECT_EQ(rig.run(), 0);
    // The same file is expected in two forms: the file manager gets it as a URI, the application
    // as a plain path.
    std::string note = file_uri((folder / "note.md").string());
    ASSERT_EQ(file_manager.calls().size(), 1u);
    EXPECT_EQ(file_manager.calls()[0].uris, std::vector<std::string>{note});
    std::vector<Launch> launches = handler.settled_launches();
    // One launch is the note's. A second would mean that the script was handed to its application
    // in spite of the refusal shown.
    ASSERT_EQ(launches.size(), 1u) << "the script was opened";
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{(folder / "note.md").string()});
    EXPECT_EQ(refusal,
              "Could not open \u201Cevil_txt.sh\u201D: it is a program or a script, "
              "which is opened nowhere");
}

// While nobody looks at the window, the desktop says what became of a download; the window's
// notice says it too, for when the person comes back.
TEST(DownloadNotice, TheDesktopSaysItWhileTheWindowIsNotActive) {
    NotificationServer desktop;
    const fs::path folder = fresh_download_folder();
    ASSERT_FALSE(folder.empty());
    LoopbackServer server;
    serve(server);
    EngineRig rig({window("main", server.url("/start"))});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    // Minimising is only a request to a window manager, so one has to be running for the wait on
    // the minimised state to succeed.
    WindowManager window_manager(toolkit_sees_window_manager);
    auto main = [app] { return app.get_window("main"); };
    // Sees the request at the server while its answer is held back. The space after the path keeps
    // longer paths from matching.
    auto asked_for_attachment = [&] {
        for (const std::string& head : server.request_heads())
            if (head.rfind("GET /attachment ", 0) == 0) return true;
        return false;
    };
    std::vector<NotificationServer::Notification> shown;
    std::string notice;
    // Starts as true, so a run that never gets to the last step fails the check instead of passing
    // by default.
    bool active_when_done = true;
    when([&] { return !webkit_web_view_is_loading(web_view_of(*main())); },
         [&] {
             // The answer comes only once the window is out of sight.
             server.hold(true);
             click(web_view_of(*main()), 20, row(3));
             when(
                 asked_for_attachment,
                 [&] {
                     // The request has reached the server by now, so the click was taken before
                     // the window goes out of sight.
                     gtk_window_iconify(gtk_window_of(*main()));
                     // Waits for both the toolkit's active flag and the application's own record
                     // of the window, so that neither still takes it for visible when the answer
                     // arrives.
                     when(
                         [&] {
                             return !gtk_window_is_active(gtk_window_of(*main())) &&
                                    main()->info()->minimized;
                         },
                         [&] {
                             server.hold(false);
                             when([&] { return !desktop.shown().empty(); },
                                  [&] {
                                      // All three are read in the same step, which shows that the
                                      // notice was already set while the window was still
                                      // inactive.
                                      shown = desktop.shown();
                                      notice = notice_text(*main());
                                      active_when_done =
                                          gtk_window_is_active(gtk_window_of(*main()));
                                      app.exit(0);
                                  },
                                  app, 10s, "the desktop's notification");
                         },
                         app, 10s, "the window out of sight");
                 },
                 app, 10s, "the attachment's request");
         },
         app, 10s, "the start page to load");
    EXPECT_EQ(rig.run(), 0);
    // A wait that failed earlier skips the release above, so the hold is lifted here in any case
    // before the server goes.
    server.hold(false);
    EXPECT_FALSE(active_when_done);
    // Exactly one notification, so a repeated one fails as well; the assertion also guards the
    // reads of shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Download complete");
    EXPECT_EQ(shown[0].body, "report.pdf");
    EXPECT_EQ(notice, "Saved \u201Creport.pdf\u201D in downloads");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(folder_files(folder), (Files{{"report.pdf", "%PDF-1.4 report"}}));
}

}  // namespace
}  // namespace quillmark::testing
