#include <filesystem>

#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"

// Where a page may go in the main window, and what never happens there: no new window, no
// download.
namespace quillmark::testing {
namespace {

// Every toplevel of the process, popups included: a window opened for a page would be one more.
unsigned window_count() {
    GList* windows = gtk_window_list_toplevels();
    unsigned count = g_list_length(windows);
    g_list_free(windows);
    return count;
}

// Two buttons and two download links in the top-left corner, where a click lands (the second
// link in a closed shadow tree), and the ways a page asks for a new window or a download.
constexpr const char* kStartPage = R"page(<!doctype html><title>start</title>
<style>button { position: fixed; left: 0; width: 200px; height: 40px; }</style>
<button id="open" style="top: 0" onclick="window.opened = window.open('/popup')">open</button>
<form id="form" action="/submitted" target="_blank" onsubmit="window.submitted = true">
  <button style="top: 60px">submit</button>
</form>
<a id="download" href="/file.bin" download="file.bin" style="position: fixed; display: block;
  left: 0; top: 120px; width: 200px; height: 40px">file</a>
<div id="host" style="position: fixed; left: 0; top: 180px"></div>
<script>
window.marker = 'original';
host.attachShadow({mode: 'closed'}).innerHTML = '<a href="/export" download ' +
  'style="display: block; width: 200px; height: 40px">export</a>';
</script>)page";

struct NavigationCase {
    const char* name;
    // Run in the start page once it has loaded; {other} stands for another origin's address.
    std::string action;
    // A click at (x, y) in the web view after the action, when x is not negative.
    int click_x, click_y;
    // Evaluated until it gives `expected`, at the earliest a second after the action.
    std::string check;
    std::string expected;
    // Downloads the engine may begin (each must end without a file).
    int downloads;
    // A path the server must never be asked for (a download stopped before its request).
    std::string never_requested = "";
};

void PrintTo(const NavigationCase& c, std::ostream* out) {
    *out << c.name;
}

std::string replace_other(std::string text, const std::string& other) {
    for (size_t at; (at = text.find("{other}")) != std::string::npos;) text.replace(at, 7, other);
    return text;
}

struct DownloadRecord {
    int started = 0, created = 0, cancelled = 0, other_failures = 0;
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, GoesWhereThePageSaysAndNeverElsewhere) {
    const NavigationCase& c = GetParam();
    LoopbackServer server, other;
    server.route("/start", "text/html", kStartPage);
    server.route("/file.bin", "application/octet-stream", std::string(4096, 'x'));
    server.route("/export", "application/octet-stream", "exported",
                 {"Content-Disposition: attachment; filename=\"export.bin\""});
    server.route("/framed", "text/html",
                 "<a id=\"d\" href=\"/export\" download>export</a>"
                 "<script>onload = () => { d.click(); window.clicked = true; };</script>");
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i % 256));
    server.route("/binary", "application/octet-stream", binary);
    server.route("/attachment", "application/octet-stream", std::string(4096, 'x'),
                 {"Content-Disposition: attachment; filename=\"attachment.bin\""});
    server.route(
        "/frames", "text/html",
        "<!doctype html><script>window.heard = [];"
        "addEventListener('message', (e) => heard.push(e.data));</script>"
        "<iframe src=\"" +
            other.url("/frame") +
            "\"></iframe>"
            "<iframe src=\"data:text/html,<script>parent.postMessage('data', '*')</script>\">"
            "</iframe><iframe src=\"/attachment\"></iframe>");
    other.route("/frame", "text/html", "<script>parent.postMessage('other origin', '*')</script>");
    other.route("/landing", "text/html", "<title>landing</title>");

    DownloadRecord downloads;
    size_t toplevels = 0;
    std::string last;
    EngineRig rig({window("main", server.url("/start"))});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::function<WebKitWebView*()> view = [app] { return web_view_of(*app.get_window("main")); };
    when([&] { return !webkit_web_view_is_loading(view()); },
         [&] {
             toplevels = window_count();
             g_signal_connect(
                 webkit_web_view_get_context(view()), "download-started",
                 G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download,
                                DownloadRecord* record) {
                     ++record->started;
                     g_signal_connect_swapped(download, "created-destination",
                                              G_CALLBACK(+[](DownloadRecord* r) { ++r->created; }),
                                              record);
                     g_signal_connect(
                         download, "failed",
                         G_CALLBACK(+[](WebKitDownload*, GError* error, DownloadRecord* r) {
                             if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                 WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                                 ++r->cancelled;
                             } else {
                                 ++r->other_failures;
                             }
                         }),
                         record);
                 }),
                 &downloads);
             evaluate(view(), replace_other(c.action, other.url()) + "; return true;",
                      [](std::string) {});
             if (c.click_x >= 0) click(view(), c.click_x, c.click_y);
             // What must not happen is given a second to happen.
             after(1s, [&] {
                 std::string expected = replace_other(c.expected, other.url());
                 when_page(
                     view, "return " + c.check,
                     [expected](const std::string& text) { return text == expected; },
                     [&](std::string text) {
                         last = std::move(text);
                         app.exit(0);
                     },
                     app, 10s, c.name);
             });
         },
         app, 10s, "the start page to load");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(last, replace_other(c.expected, other.url()));
    EXPECT_EQ(window_count(), toplevels) << "a window opened";
    EXPECT_EQ(downloads.started, c.downloads);
    EXPECT_EQ(downloads.cancelled, c.downloads);
    EXPECT_EQ(downloads.created, 0);
    EXPECT_EQ(downloads.other_failures, 0);
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something was saved in " << folder;
    if (!c.never_requested.empty()) {
        for (const std::string& head : server.request_heads()) {
            EXPECT_NE(head.rfind("GET " + c.never_requested + " ", 0), 0u)
                << "the server was asked for " << c.never_requested;
        }
    }
}

// What the page shows, or that it is still the start page as it was.
const std::string kUnchanged = "location.pathname + ' ' + window.marker";

INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavigationCase{"ALocationChangeToAnotherOriginNavigates",
                       "location.href = '{other}landing'", -1, -1, "location.href",
                       "{other}landing", 0},
        NavigationCase{"SubFramesLoadAnything", "location.href = '/frames'", -1, -1,
                       "JSON.stringify(window.heard.sort())", R"(["data","other origin"])", 0},
        NavigationCase{"WindowOpenOpensNoWindow", "", 20, 20,
                       "String(window.opened) + ' ' + " + kUnchanged, "null /start original", 0},
        NavigationCase{"AFormWithTargetBlankOpensNoWindowAndLeavesThePage", "", 20, 80,
                       "String(window.submitted) + ' ' + " + kUnchanged, "true /start original", 0},
        // The engine does not say at navigation time that a click asked for a download: the
        // injected script stops these clicks, which no person made, before any request, and the
        // engine never begins a download. (A person's are saved: see downloads_test.cpp.)
        NavigationCase{"ALinkWithADownloadAttributeRequestsNothing",
                       "document.getElementById('download').click()", -1, -1, kUnchanged,
                       "/start original", 0, "/file.bin"},
        // An export the page makes needs no request: the engine begins it, and it is cancelled
        // before it has a file, as nobody clicked.
        NavigationCase{"ADownloadAScriptStartsSavesNothing",
                       "const a = document.createElement('a');"
                       "a.href = URL.createObjectURL(new Blob(['text']));"
                       "a.download = 'made.txt'; document.body.append(a); a.click()",
                       -1, -1, kUnchanged, "/start original", 1},
        NavigationCase{"AScriptsClickOnALinkOutsideTheDocumentRequestsNothing",
                       "const a = document.createElement('a'); a.href = '/export';"
                       "a.download = 'export.bin'; a.click()",
                       -1, -1, kUnchanged, "/start original", 0, "/export"},
        NavigationCase{"AClickEventDispatchedOnALinkOutsideTheDocumentRequestsNothing",
                       "const a = document.createElement('a'); a.href = '/export';"
                       "a.setAttribute('download', ''); const box = document.createElement('div');"
                       "box.append(a); a.dispatchEvent(new MouseEvent('click', {bubbles: true}))",
                       -1, -1, kUnchanged, "/start original", 0, "/export"},
        NavigationCase{"AClickThatCannotBeCancelledOnADownloadLinkRequestsNothing",
                       "document.getElementById('download').dispatchEvent(new MouseEvent('click'))",
                       -1, -1, kUnchanged, "/start original", 0, "/file.bin"},
        NavigationCase{"ADownloadLinkInASubFrameRequestsNothing",
                       "const frame = document.createElement('iframe'); frame.id = 'f';"
                       "frame.src = '/framed'; document.body.append(frame)",
                       -1, -1, "String(f.contentWindow.clicked) + ' ' + " + kUnchanged,
                       "true /start original", 0, "/export"},
        // Another origin's address ignores the attribute: an ordinary link, which navigates.
        NavigationCase{"ADownloadAttributeOnALinkToAnotherOriginIsAnOrdinaryLink",
                       "const a = document.createElement('a'); a.href = '{other}landing';"
                       "a.download = 'landing.html'; document.body.append(a); a.click()",
                       -1, -1, "location.href", "{other}landing", 0},
        // A person's click inside a closed shadow tree reaches the engine, which sends the
        // request; but no script world sees which link it was on, so nothing says the person
        // asked for that download: it is cancelled before it has a file.
        NavigationCase{"ADownloadTheScriptCannotSeeIsCancelled", "", 20, 190, kUnchanged,
                       "/start original", 1},
        NavigationCase{"AResponseTheEngineCannotShowSavesNothingAndLeavesThePage",
                       "location.href = '/attachment'", -1, -1, kUnchanged, "/start original", 0},
        NavigationCase{"ABinaryResponseLeavesThePage", "location.href = '/binary'", -1, -1,
                       kUnchanged, "/start original", 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmark::testing
