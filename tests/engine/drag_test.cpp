#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/compiled_context.hpp"
#include "pages/page_store.hpp"
#include "support/compress.hpp"
#include "support/engine.hpp"
#include "support/page_probe.hpp"

// Handed to the drag source, so that it runs with this process's environment and finds the same
// display.
extern char** environ;

// Drags from another program onto the web views of both windows, with a real drag source and a
// real pointer: the shell takes them from the engine and reports them to the window's page.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;

// Listens for the shell's drag events and records the page's own drag and drop events too.
constexpr const char* kDropPage = R"(<!doctype html><title>drop</title>
<style>html, body { margin: 0; height: 100%; }</style>
<script>
window.events = [];
window.native = [];
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
  addEventListener(type, () => native.push(type), true);
const bridge = window.__quillmarkBridge;
Promise.all(['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'].map((name) => {
  const handler = bridge.transformCallback((e) => events.push([e.event, e.payload]));
  return bridge.invoke('plugin:event|listen',
                       {event: 'quillmark://' + name, target: {kind: 'Any'}, handler});
})).then(() => { window.ready = true; });
</script>)";

const pages::PageStore& drop_store() {
    // Built on the first call and kept until the process ends, because each context holds only a
    // pointer to it.
    static const pages::PageStore store =
        pages::PageStore::from_streams({{"/drop.html", compress(kDropPage)}});
    return store;
}

// The shipped windows showing the drop page, only the one labelled `label` visible, so that
// nothing covers it; the event commands are admitted for the splash window too, so that its page
// can listen.
config::Context drop_context(const std::string& label) {
    config::Context context = app::compiled_context("https://quillmark.app/");
    for (auto& def : context.config.app.windows) {
        def.url = config::parse_page_address("drop.html");
        // Both windows are still created and load the page; the other one just stays hidden. That
        // is why the test filters page loads by label.
        def.visible = def.label == label;
    }
    context.page_store = &drop_store();
    context.permissions.grants["plugin:event|listen"].push_back(
        config::CommandGrant{std::nullopt, {"splashscreen"}, {}, config::LocalContext{}});
    return context;
}

// Runs the drag source; gives its exit status through `done` with what it printed.
class DragSource {
  public:
    // Taken by value, because the program's path is put in front and argv needs writable strings.
    explicit DragSource(std::vector<std::string> arguments) {
        // Named after this process, so parallel test processes do not share a file. Two sources
        // alive in one process would, so a test keeps one at a time.
        m_output = std::filesystem::temp_directory_path() /
                   ("quillmark-drag-" + std::to_string(::getpid()) + ".out");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A file rather than a pipe: nobody has to read while the source runs, and it can never
        // block on a full pipe. O_TRUNC drops what an earlier run left.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Must come before the pointers are collected, as inserting moves the strings they would
        // point into. By convention argv[0] is the program itself, and the list ends with a null
        // pointer.
        arguments.insert(arguments.begin(), DRAG_SOURCE);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, DRAG_SOURCE, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DragSource() {
        // Kills and reaps only a child that has not been reaped yet. Once waitpid has returned its
        // status, the system may give the same process id to another program.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove(m_output, ignored);
    }
    // True once the source has ended.
    bool ended() {
        // A child can be reaped only once, so the first result is kept and later calls do not wait
        // again.
        if (m_status) return true;
        int status = 0;
        // A source that could not be started counts as ended with -1; otherwise a wait for its end
        // would run into its time limit.
        if (m_pid <= 0) {
            m_status = -1;
        } else if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // With WNOHANG, waitpid returns 0 while the child runs, which leaves the status empty.
            // Death by a signal becomes -1, which no exit status (0 to 255) can equal.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_status.has_value();
    }
    // Also -1 while the source is still running, so it means something only after ended() has
    // returned true.
    int status() const { return m_status.value_or(-1); }
    // Reads the file afresh on each call; the list is complete only once the source has ended.
    std::vector<std::string> lines() const {
        std::ifstream in(m_output);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

  private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::filesystem::path m_output;
};

struct DragCase {
    const char* name;
    const char* label;
    bool files;               // a file list, or selected text
    bool drop;                // dropped on the web view, or taken away before the release
    int last_y;               // where the pointer ends, from the web view's top edge
    bool late_names = false;  // the source lists its files only after the last movement
};

// GoogleTest finds this by its name and parameter type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const DragCase& c, std::ostream* out) {
    *out << c.name;
}

class Drag : public ::testing::TestWithParam<DragCase> {};

TEST_P(Drag, IsTakenByTheShellAndReportedToThePage) {
    const DragCase& c = GetParam();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillmark drag " + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string file = (folder / "a file \xc3\xa9t\xc3\xa9 #1.txt").string();
    std::ofstream(file) << "dragged";

    std::unique_ptr<DragSource> source;
    std::string result;
    int finished_loads = 0;
    // The points the pointer visits, from the web view's top-left corner.
    const std::vector<std::pair<int, int>> path = {
        {40, 200}, {60, 210}, {80, 220}, {100, c.last_y}};
    EngineRig rig(drop_context(c.label));
    rig.on_page_load([&](shell::WebView& view, const shell::PageLoadEvent& event) {
        if (view.label() == c.label && event.kind == shell::PageLoadEvent::Kind::Finished)
            ++finished_loads;
    });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::function<WebKitWebView*()> view = [app, label = std::string(c.label)] {
        return web_view_of(*app.get_window(label));
    };
    auto start_drag = [&](std::string) {
        GtkWidget* widget = GTK_WIDGET(view());
        GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
        int origin_x, origin_y, x, y;
        gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
        std::vector<std::string> arguments = {
            c.files ? (c.late_names ? "uri-list-late" : "uri-list") : "text",
            c.files ? file_uri(file) + "\r\n" : "some selected text"};
        for (auto [px, py] : path)
            arguments.push_back(std::to_string(origin_x + x + px) + "," +
                                std::to_string(origin_y + y + py));
        if (!c.drop) arguments.push_back("5,1070");  // nothing there
        arguments.push_back(c.drop ? "drop" : "release");
        source = std::make_unique<DragSource>(arguments);
        std::string last_event = c.drop ? "quillmark://drag-drop" : "quillmark://drag-leave";
        when([&] { return source->ended(); },
             [&, last_event] {
                 when_page(
                     view, "return JSON.stringify({events, native, href: location.href})",
                     [last_event](const std::string& text) {
                         return text.find(last_event) != std::string::npos;
                     },
                     [&](std::string text) {
                         result = std::move(text);
                         // Anything after the last event would show as well.
                         after(300ms, [&] {
                             evaluate(
                                 view(),
                                 "return JSON.stringify({events, native, href: location.href})",
                                 [&](std::string again) {
                                     result = std::move(again);
                                     app.exit(0);
                                 });
                         });
                     },
                     app, 10s, "the drag to reach the page");
             },
             app, 30s, "the drag source to end");
    };
    when([&] { return app.get_window(c.label) && gtk_widget_get_mapped(GTK_WIDGET(view())); },
         [&] {
             when_page(
                 view, "return window.ready === true",
                 [](const std::string& text) { return text == "true"; }, start_drag, app, 15s,
                 "the drop page to listen");
         },
         app, 15s, "the window to map");
    EXPECT_EQ(rig.run(60s), 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->status(), 0);

    // The drag was offered the copy operation at every position, and the drop was taken.
    std::vector<std::string> lines = source->lines();
    std::vector<std::string> statuses;
    for (const auto& line : lines) {
        if (line.rfind("status ", 0) == 0) statuses.push_back(line.substr(line.find(' ', 7) + 1));
    }
    EXPECT_EQ(statuses, std::vector<std::string>(path.size(), "1 XdndActionCopy"));
    EXPECT_EQ(lines.back(), c.drop ? "finished 1 XdndActionCopy" : "no drop");

    json page = json::parse(result, nullptr, false);
    ASSERT_TRUE(page.is_object()) << result;
    json paths = c.files ? json::array({file}) : json::array();
    auto position = [](std::pair<int, int> p) { return json{{"x", p.first}, {"y", p.second}}; };
    const json& events = page["events"];
    ASSERT_TRUE(events.is_array() && events.size() >= 3) << events;
    EXPECT_EQ(events.front(), json::array({"quillmark://drag-enter",
                                           {{"paths", paths}, {"position", position(path[0])}}}));
    // Over on every later movement, those made while the file names were on their way too, in
    // order; then the drop or the leave.
    ASSERT_EQ(events.size(), path.size() + 1) << events;
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_EQ(events[i],
                  json::array({"quillmark://drag-over", {{"position", position(path[i])}}}));
    EXPECT_EQ(events[events.size() - 2],
              json::array({"quillmark://drag-over", {{"position", position(path.back())}}}));
    if (c.drop) {
        EXPECT_EQ(events.back(),
                  json::array({"quillmark://drag-drop",
                               {{"paths", paths}, {"position", position(path.back())}}}));
    } else {
        EXPECT_EQ(events.back(), json::array({"quillmark://drag-leave", nullptr}));
    }
    EXPECT_EQ(page["native"], json::array()) << "the page's own handlers saw the drag";
    EXPECT_EQ(page["href"], "quillmark://localhost/drop.html");
    EXPECT_EQ(finished_loads, 1) << "the page navigated";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Drag,
    ::testing::Values(DragCase{"AFileOntoTheSplashWindow", "splashscreen", true, true, 230},
                      DragCase{"AFileOntoTheMainWindow", "main", true, true, 230},
                      DragCase{"SelectedText", "main", false, true, 230},
                      DragCase{"LeavingBeforeTheRelease", "main", true, false, 230},
                      DragCase{"ADropNearTheTopEdge", "main", true, true, 1},
                      DragCase{"FilesListedLateByTheirSource", "main", true, true, 230, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmark::testing
