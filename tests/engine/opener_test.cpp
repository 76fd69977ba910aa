#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/run.hpp"
#include "base/log.hpp"
#include "pages/page_store.hpp"
#include "shell/glib/owned.hpp"
#include "support/compress.hpp"
#include "support/debug_lines.hpp"
#include "support/engine.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_desktop.hpp"

// The link opener against the real engine and the real launch path: a handler application of
// the test's own, registered as the desktop's default, and a stand-in for the file manager.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;

const pages::PageStore& test_store() {
    // A static local, so the store is built once and the pointer that contexts keep to it stays
    // valid until the process ends. The page /links.html keeps the same `clicks` and `rejections`
    // records as the hosted page, because click_link reads both from whichever page it is given.
    static const pages::PageStore store = pages::PageStore::from_streams({
        {"/opener.html", compress("<!doctype html><title>opener</title>")},
        {"/links.html", compress("<!doctype html><title>links</title><body style='margin:0'>"
                                 "<a id='blank' href='https://example.com/blank' target='_blank' "
                                 "style='display:block;width:300px;height:200px'>blank</a><script>"
                                 "window.clicks = []; addEventListener('click', (e) => "
                                 "clicks.push(e.defaultPrevented));"
                                 "window.rejections = []; addEventListener('unhandledrejection', "
                                 "(e) => rejections.push(String(e.reason)));</script>")},
        {"/index.html", compress("<!doctype html><p>index")},
    });
    return store;
}

config::Context opener_context(std::vector<config::WindowDefinition> windows,
                               std::optional<config::Scope> scope = std::nullopt) {
    config::Context context = make_context(std::move(windows));
    context.page_store = &test_store();
    // A given scope takes the place of whatever make_context set for "opener"; without one, that
    // setting stays in force.
    if (scope) context.permissions.global_scopes["opener"] = *scope;
    return context;
}

// One entry that admits every address, and an empty second list. Naming an application with `with`
// needs the "app" value as well, which is added only on request.
config::Scope everything(bool any_application = false) {
    config::ScopeValue::Map entry{{"url", config::ScopeValue{std::string("*")}}};
    if (any_application) entry.emplace("app", config::ScopeValue{true});
    return config::Scope{{config::ScopeValue{entry}}, {}};
}

// Builds the application with the program's own plugins, waits for the page of `label` to
// load, and gives the result of `script` (an async function body) as text; see
// testing::run_in_page for `then`.
std::string run_in_page(
    config::Context context, const std::string& label, const std::string& script,
    std::function<void(shell::AppHandle&, std::function<void()>)> then = nullptr) {
    EngineRig rig(std::move(context));
    // Must come before the application is built, as the plugins are handed to its builder.
    app::register_plugins(rig.builder());
    // The qualifier picks the helper declared in quillmark::testing itself. Qualified lookup finds
    // that one first and does not go on to the function of the same name in this unnamed
    // namespace.
    return testing::run_in_page(rig, label, script, std::move(then), std::chrono::seconds(60));
}

// A script that sends each call in turn, awaiting its answer, and gives the answers as a JSON
// array of texts.
std::string calls_script(const json& calls) {
    // `calls` holds pairs of command and arguments. Its dump is a valid JavaScript literal, so
    // quotes and line breaks in an address need no escaping of their own. Each answer is settled
    // into a text such as "resolved: null" or "rejected: ...", so a refusal does not end the loop
    // and the answers keep the order of the calls.
    return std::string(kInvoke) + "const calls = " + calls.dump() +
           ";"
           "const answers = [];"
           "for (const [cmd, args] of calls) answers.push(await settle(invoke(cmd, args)));"
           "return JSON.stringify(answers);";
}

std::vector<std::string> answers_of(const std::string& result) {
    // With exceptions switched off, unreadable text gives a value that is not an array. The
    // failure is then recorded with the text itself, and callers get an empty list, which fails
    // their own check of its size or content.
    json parsed = json::parse(result, nullptr, false);
    EXPECT_TRUE(parsed.is_array()) << result;
    return parsed.is_array() ? parsed.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// The leading colons are needed: inside quillmark::testing, a plain `testing` would mean this
// namespace and not GoogleTest's.
class Opener : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for every test, so each test starts with a handler
    // that has seen no launches.
    TestHandler handler;
};

TEST_F(Opener, OpenUrlFromALocalPageLaunchesTheDefaultHandlerWithExactlyThatUrl) {
    const std::string url = "https://example.com/path?q=1&r=2#frag";
    std::string result = run_in_page(
        opener_context({window("main", "opener.html")}), "main",
        std::string(kInvoke) + "return await settle(invoke('plugin:opener|open_url', {url: " +
            json(url).dump() + "}));");
    EXPECT_EQ(result, "resolved: null");
    // The handler is a process of its own, so its record can appear after the page already has its
    // answer.
    std::vector<Launch> launches = handler.wait_for(1);
    ASSERT_EQ(launches.size(), 1u);
    // The whole address arrives as one argument, with the query's "&" and the fragment's "#"
    // intact.
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{url});
    // Detached: a session of its own, nothing of our standard streams, and never our zombie.
    EXPECT_TRUE(launches[0].session_leader);
    EXPECT_EQ(launches[0].standard_input, "/dev/null");
    EXPECT_EQ(launches[0].standard_output, "/dev/null");
    EXPECT_EQ(launches[0].standard_error, "/dev/null");
    EXPECT_EQ(zombie_children(), std::vector<int>{});
}

TEST_F(Opener, RefusalsAndArgumentErrorsReachALocalPageWithTheirExactTexts) {
    // json::array is needed here: given a plain list of pairs that each begin with a string, the
    // library would build an object keyed by command and not a list of calls.
    json calls = json::array({
        {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}},
        {"plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}}},
        {"plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "inAppBrowser"}}},
        {"plugin:opener|open_url", json::object()},
        {"plugin:opener|open_url", {{"url", 42}}},
        {"plugin:opener|open_path", {{"path", "/tmp"}}},
    });
    std::vector<std::string> answers = answers_of(
        run_in_page(opener_context({window("main", "opener.html")}), "main", calls_script(calls)));
    // Asserted and not merely expected, because the lines below index the answers.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0], "rejected: Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(answers[1], "rejected: Not allowed to open url https://example.com/ with firefox");
    EXPECT_EQ(answers[2],
              "rejected: Not allowed to open url https://example.com/ with inAppBrowser");
    EXPECT_EQ(answers[3],
              "rejected: invalid args `url` for command `open_url`: command open_url missing "
              "required key url");
    // Only the beginning is compared, as the rest is the JSON library's own wording.
    EXPECT_EQ(
        answers[4].rfind(
            "rejected: invalid args `url` for command `open_url`: [json.exception.type_error", 0),
        0u)
        << answers[4];
    // open_path is not granted to any page of this program.
    EXPECT_EQ(answers[5], "rejected: Command plugin:opener|open_path not allowed by ACL");
    EXPECT_TRUE(handler.settled_launches().empty());
}

// Goes through two rounds, one under the default scope and one under a scope that admits every
// text, so that both the scope's refusal and the address check behind it are seen at work.
TEST_F(Opener, NoUrlBecomesAnOptionOfTheHandlerOrPassesThroughAShell) {
    const std::string marker = "/tmp/quillmark-opener-injected";
    // A marker left over from an earlier run would look like a command that had been executed, so
    // it is removed before the check at the end can mean anything.
    std::filesystem::remove(marker);
    struct Case {
        std::string url;
        bool launched;            // else refused
        bool everything = false;  // under a scope that lets every text through
        // Empty stands for the scope's usual text, "Not allowed to open url " followed by the
        // address.
        std::string refusal = {};
        std::string handed = {};  // what the handler is given, when not the url
    };
    // Blanks, quotes, line breaks and shell characters must reach the handler unchanged, within
    // one argument. The longer mailto address is the exception: it loses `attach` and `attachment`
    // and keeps `subject=s`. "--help" stands here twice because its refusal differs: the default
    // scope turns it away in the first round, and the check for a scheme does so in the second.
    const std::vector<Case> cases = {
        {"https://example.com/a b  c", true},
        {"https://example.com/'single'\"double\"\\back", true},
        {"https://example.com/$(touch " + marker + ")`touch " + marker + "`", true},
        {"https://example.com/;touch " + marker + ";&&|>x<y", true},
        {"https://example.com/first\nsecond\tthird", true},
        {"https://example.com/ --help -x", true},
        {"mailto:--help@example.com", true},
        {"mailto:a@example.com?subject=s&attach=/etc/passwd&attachment=~/.ssh/id_ed25519",
         true,
         false,
         {},
         "mailto:a@example.com?subject=s"},
        {"-https://example.com/", false},
        {"--help", false},
        {" https://example.com/", false},
        {"--help", false, true, "not an address with a scheme: --help"},
        {"-x:https://example.com/", false, true,
         "not an address with a scheme: -x:https://example.com/"},
    };
    // The scope is fixed when the application is built, so each value needs a run of its own. The
    // loop variable hides the function everything(), which is why the call below spells out its
    // namespace.
    for (bool everything : {false, true}) {
        json calls = json::array();
        // Points into `cases`, which never changes, and keeps the order of `calls`, so the answer
        // at index i belongs to sent[i].
        std::vector<const Case*> sent;
        for (const Case& c : cases) {
            if (c.everything != everything) continue;
            calls.push_back({"plugin:opener|open_url", {{"url", c.url}}});
            sent.push_back(&c);
        }
        std::vector<std::string> answers = answers_of(run_in_page(
            opener_context(
                {window("main", "opener.html")},
                everything ? std::optional(::quillmark::testing::everything()) : std::nullopt),
            "main", calls_script(calls)));
        ASSERT_EQ(answers.size(), sent.size());
        // Launches are separate processes and may be recorded in any order, so order is left out
        // of the comparison. A multiset still counts duplicates, so an address opened twice would
        // show.
        std::multiset<std::vector<std::string>> expected;
        for (size_t i = 0; i < sent.size(); ++i) {
            const Case& c = *sent[i];
            if (c.launched) {
                EXPECT_EQ(answers[i], "resolved: null") << c.url;
                expected.insert({c.handed.empty() ? c.url : c.handed});
            } else {
                EXPECT_EQ(answers[i],
                          "rejected: " +
                              (c.refusal.empty() ? "Not allowed to open url " + c.url : c.refusal))
                    << c.url;
            }
        }
        // Taken once no more launches are to be expected, so one too many is caught as surely as
        // one missing.
        std::vector<Launch> launches = handler.settled_launches();
        std::multiset<std::vector<std::string>> seen;
        for (const Launch& launch : launches) seen.insert(launch.arguments);
        EXPECT_EQ(seen, expected);
        // Starts the next round with an empty record; otherwise this round's launches would be
        // counted again.
        handler = TestHandler();
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Opener, ANamedApplicationIsFoundByItsIdOrItsName) {
    json calls = json::array();
    // The first three are one application under its name, its id without the suffix and its full
    // id. The last matches nothing and must be refused by name.
    for (const char* name : {TestHandler::kName, "quillmark-test-handler",
                             "quillmark-test-handler.desktop", "No Such Application"}) {
        // The name is also part of the address, so the four calls carry four different addresses.
        calls.push_back({"plugin:opener|open_url",
                         {{"url", std::string("https://example.com/") + name}, {"with", name}}});
    }
    // The scope has to admit any application, since the default one refuses a call that names one.
    std::vector<std::string> answers =
        answers_of(run_in_page(opener_context({window("main", "opener.html")}, everything(true)),
                               "main", calls_script(calls)));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "resolved: null");
    EXPECT_EQ(answers[1], "resolved: null");
    EXPECT_EQ(answers[2], "resolved: null");
    EXPECT_EQ(answers[3], "rejected: no installed application is named No Such Application");
    std::vector<Launch> launches = handler.wait_for(3);
    EXPECT_EQ(launches.size(), 3u);
    for (const Launch& launch : launches) {
        EXPECT_EQ(launch.arguments.size(), 1u);
        EXPECT_TRUE(launch.session_leader);
    }
}

// A folder with a file, a file with spaces behind a symbolic link, and a file in a folder whose
// name is not UTF-8.
struct RevealFiles {
    TemporaryFolder folder;
    // `a`, `b` and `c` are the canonical paths. The two linked ones are other spellings of `b` and
    // `c` that a page sends and that must be resolved before they are shown.
    std::string a, b_linked, b, c_linked, c;

    RevealFiles() {
        const std::string f = folder.path().string();
        std::ofstream(f + "/a.txt") << "a";
        std::filesystem::create_directory(f + "/sub dir");
        std::ofstream(f + "/sub dir/b c.txt") << "b";
        std::filesystem::create_directory_symlink(f + "/sub dir", f + "/link");
        // The byte 0xFF never occurs in valid UTF-8, so this folder's name cannot be written in a
        // JSON text.
        std::filesystem::create_directory(f + "/d\xff");
        std::ofstream(f + "/d\xff/x.txt") << "c";
        // Gives that folder a plain name as well, so its file can be named in a call; the
        // unencodable byte appears only once the link has been resolved.
        std::filesystem::create_directory_symlink(f + "/d\xff", f + "/odd");
        a = f + "/a.txt";
        // The link leads to "sub dir", whose parent is the folder itself, and the link is then
        // taken again, so the path ends at "sub dir/b c.txt".
        b_linked = f + "/link/../link/b c.txt";
        b = f + "/sub dir/b c.txt";
        c_linked = f + "/odd/x.txt";
        c = f + "/d\xff/x.txt";
    }
};

TEST_F(Opener, RevealSendsEveryCanonicalFileUriInOneCallToTheFileManager) {
    FileManagerStandIn file_manager;
    RevealFiles files;
    std::string result = run_in_page(
        opener_context({window("main", "opener.html")}), "main",
        calls_script(json::array({{"plugin:opener|reveal_item_in_dir",
                                   {{"paths", {files.a, files.b_linked, files.c_linked}}}}})));
    EXPECT_EQ(answers_of(result), std::vector<std::string>{"resolved: null"});
    auto calls = file_manager.calls();
    // Three items, one call: the paths are handed over together and not one by one.
    ASSERT_EQ(calls.size(), 1u);
    // The second and third paths were sent through links, so equality with the canonical files
    // shows that links and ".." are resolved, with the order of the request kept.
    EXPECT_EQ(calls[0].uris,
              (std::vector<std::string>{file_uri(files.a), file_uri(files.b), file_uri(files.c)}));
    // The raw byte must come out percent-encoded. This is checked by hand because file_uri, used
    // for the expected list above, could otherwise hide a mistake common to both.
    EXPECT_NE(calls[0].uris[2].find("/d%FF/x.txt"), std::string::npos) << calls[0].uris[2];
    EXPECT_EQ(calls[0].startup_id, "");
    EXPECT_TRUE(handler.settled_launches().empty());
}

TEST_F(Opener, RevealOfAMissingPathFailsWithTheSystemsTextAndRevealsNothing) {
    FileManagerStandIn file_manager;
    RevealFiles files;
    // The first path exists and the second does not, so this also shows that one missing item
    // stops the whole call and not just itself.
    std::string result = run_in_page(
        opener_context({window("main", "opener.html")}), "main",
        calls_script(json::array({{"plugin:opener|reveal_item_in_dir",
                                   {{"paths", {files.a, files.folder / "missing"}}}}})));
    EXPECT_EQ(answers_of(result), std::vector<std::string>{"rejected: No such file or directory"});
    // The file manager is called and answers before the command does: nothing to wait for.
    EXPECT_TRUE(file_manager.calls().empty());
    EXPECT_TRUE(handler.settled_launches().empty());
}

TEST_F(Opener, RevealWithoutAFileManagerOpensTheFolderOfTheFirstItem) {
    // Where the bus can start a file manager on demand, the call would be answered and the
    // fallback tested here would never be reached.
    if (FileManagerStandIn::activatable())
        GTEST_SKIP() << "the session bus starts a file manager of its own";
    RevealFiles files;
    // The two items lie in different folders and the linked one comes first, so the expected
    // folder is "sub dir" and not the one that holds a.txt. The second item leads to no launch of
    // its own.
    std::string result = run_in_page(
        opener_context({window("main", "opener.html")}), "main",
        calls_script(json::array(
            {{"plugin:opener|reveal_item_in_dir", {{"paths", {files.b_linked, files.a}}}}})));
    EXPECT_EQ(answers_of(result), std::vector<std::string>{"resolved: null"});
    std::vector<Launch> launches = handler.wait_for(1);
    ASSERT_EQ(launches.size(), 1u);
    // GIO hands a local folder over as its path (as a file URI to handlers that take only URIs).
    std::string folder = files.folder / "sub dir";
    ASSERT_EQ(launches[0].arguments.size(), 1u);
    EXPECT_TRUE(launches[0].arguments[0] == folder || launches[0].arguments[0] == file_uri(folder))
        << launches[0].arguments[0];
    EXPECT_TRUE(launches[0].session_leader);
}

TEST_F(Opener, TheHostedPageIsRefusedEveryCommand) {
    FileManagerStandIn file_manager;
    LoopbackServer server;
    // The address and the calls are well formed, and the first would be admitted from a local
    // page. Here the answers name the ACL, so it is the page's origin that is refused and not the
    // arguments.
    std::vector<std::string> answers =
        answers_of(run_in_page(opener_context({window("main", server.url())}), "main",
                               calls_script(json::array({
                                   {"plugin:opener|open_url", {{"url", "https://example.com/"}}},
                                   {"plugin:opener|open_path", {{"path", "/tmp"}}},
                                   {"plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp"}}}},
                               }))));
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "rejected: Command plugin:opener|open_url not allowed by ACL",
                           "rejected: Command plugin:opener|open_path not allowed by ACL",
                           "rejected: Command plugin:opener|reveal_item_in_dir not allowed by ACL",
                       }));
    EXPECT_TRUE(handler.settled_launches().empty());
    EXPECT_TRUE(file_manager.calls().empty());
}

// The hosted page of the interceptor tests: links of every kind, one in a shadow tree, one in a
// sub-frame, one whose click the page prevents itself; a record of every click's prevented
// state (taken after the interceptor, which listens first) and of unhandled rejections.
std::string hosted_page(const LoopbackServer& server, bool keep_page) {
    // The server's address without a trailing slash, so that paths beginning with one can be
    // appended.
    std::string u = server.url("");
    // Records the state first and only then prevents the default, so the record shows what came
    // before this listener. With keepPage set, a click can be examined without the page being
    // left.
    std::string recorder =
        "window.clicks = [];"
        "addEventListener('click', (e) => { clicks.push(e.defaultPrevented);"
        "  if (window.keepPage) e.preventDefault(); });";
    // The frame is written with srcdoc and so shares the page's origin, which lets a script in the
    // page reach into it. It gets its own recorder, as its clicks never reach the outer window. A
    // closed shadow root cannot be reached from its host afterwards, so each tree's span is stored
    // as a window property, `openSpan` or `closedSpan`, at the moment it is built.
    return "<!doctype html><title>hosted</title><body style='margin:0'>"
           "<a id='blank' href='" +
           u +
           "/blank' target='_blank' "
           "style='display:block;width:300px;height:200px'>blank <span id='blankspan'>x</span></a>"
           "<a id='plain' href='" +
           u +
           "/plain'>plain</a>"
           "<a id='mail' href='mailto:someone@example.com' target='_blank'>mail</a>"
           "<a id='tel' href='tel:+15550100'>tel</a>"
           "<a id='ftp' href='ftp://127.0.0.1/ftp' target='_blank'>ftp</a>"
           "<a id='script' href='javascript:void(0)' target='_blank'>script</a>"
           "<a id='nohref' target='_blank'>no href</a>"
           "<a id='guarded' href='" +
           u +
           "/guarded' target='_blank'>guarded</a>"
           "<iframe id='frame' srcdoc=\"<a id='framed' href='" +
           u + "/framed' target='_blank'>framed</a><script>window.keepPage = true;" + recorder +
           "</script>\"></iframe>"
           "<script>"
           "window.keepPage = " +
           (keep_page ? "true" : "false") + ";" + recorder +
           "window.rejections = [];"
           "addEventListener('unhandledrejection', (e) => rejections.push(String(e.reason)));"
           "document.getElementById('guarded').addEventListener('click', (e) => "
           "e.preventDefault());"
           "for (const mode of ['open', 'closed']) {"
           "  const host = document.body.appendChild(document.createElement('div'));"
           "  const root = host.attachShadow({mode});"
           "  root.innerHTML = \"<a href='" +
           u +
           "/shadow' target='_blank'><span>shadow</span></a>\";"
           "  window[mode + 'Span'] = root.querySelector('span');"
           "}"
           "</script></body>";
}

// All cases run in one load of the page, one after the other. `prevented` is the click's state as
// the page's listener found it, and `asked` tells whether the interceptor called open_url, which
// shows as one unhandled rejection because the hosted page may not use that command.
TEST_F(Opener, TheInterceptorInTheHostedPage) {
    struct Case {
        const char* name;
        const char* target;  // an id, "openSpan" or "closedSpan" in a shadow tree, or "framed"
        json init;           // MouseEvent options beyond bubbles, cancelable and composed
        bool prevented;
        bool asked;
    };
    // The interceptor leaves every click's default to the engine, which tells the shell of a
    // person's click (these are a script's: nothing opens).
    const std::vector<Case> cases = {
        {"target _blank", "blank", json::object(), false, true},
        {"an element inside the link", "blankspan", json::object(), false, true},
        {"no target, no modifier", "plain", json::object(), false, false},
        {"no target, Ctrl", "plain", {{"ctrlKey", true}}, false, true},
        {"no target, Shift", "plain", {{"shiftKey", true}}, false, true},
        {"target _blank, Meta", "blank", {{"metaKey", true}}, false, false},
        {"target _blank, Alt", "blank", {{"altKey", true}}, false, false},
        {"target _blank, Ctrl and Alt",
         "blank",
         {{"ctrlKey", true}, {"altKey", true}},
         false,
         false},
        {"another button", "blank", {{"button", 1}}, false, false},
        {"mailto", "mail", json::object(), false, true},
        {"tel, Ctrl", "tel", {{"ctrlKey", true}}, false, true},
        {"ftp", "ftp", json::object(), false, false},
        {"javascript", "script", json::object(), false, false},
        {"no href", "nohref", json::object(), false, false},
        {"already prevented by the page", "guarded", json::object(), true, false},
        {"inside an open shadow root", "openSpan", json::object(), false, true},
        // A closed tree hides its nodes from the path a listener on the window sees.
        {"inside a closed shadow root", "closedSpan", json::object(), false, false},
        {"in a sub-frame", "framed", json::object(), false, false},
    };
    json sent = json::array();
    for (const Case& c : cases)
        sent.push_back({{"target", c.target}, {"init", c.init}, {"asked", c.asked}});
    LoopbackServer server;
    // Here the page prevents each click's default after recording it, so no case can navigate away
    // and lose the records of the others.
    server.set_page(hosted_page(server, true));
    // The event is made with the constructor of the element's own window and read back from that
    // window's record, which matters for the case in the frame. Rejections are always the outer
    // page's, and only those added since the click are taken. A case that expects none waits out
    // its full 500 ms, to give a wrong call time to appear.
    std::string script =
        "const cases = " + sent.dump() +
        ";"
        "const frame = document.getElementById('frame');"
        "const results = [];"
        "for (const c of cases) {"
        "  const element = c.target.endsWith('Span') ? window[c.target]"
        "      : c.target === 'framed' ? frame.contentDocument.getElementById('framed')"
        "      : document.getElementById(c.target);"
        "  const view = element.ownerDocument.defaultView;"
        "  const before = rejections.length;"
        "  element.dispatchEvent(new view.MouseEvent('click',"
        "      Object.assign({bubbles: true, cancelable: true, composed: true}, c.init)));"
        "  const prevented = view.clicks[view.clicks.length - 1];"
        // A refusal comes back within a few milliseconds; waiting longer when one is expected
        // only keeps a slow run from failing.
        "  const until = Date.now() + (c.asked ? 5000 : 500);"
        "  while (rejections.length === before && Date.now() < until)"
        "    await new Promise((r) => setTimeout(r, 10));"
        "  results.push({prevented, asked: rejections.slice(before),"
        "                frameBridge: !!frame.contentWindow.__quillmarkBridge});"
        "}"
        "return JSON.stringify({results, url: location.href});";
    std::vector<std::string> labels;
    // No real count is negative, so a callback that never ran cannot pass for one that found the
    // right number.
    int toplevels = -1;
    // The callback runs while the application is still up, when windows can still be counted, and
    // must call done() for the run to go on.
    std::string result = run_in_page(opener_context({window("main", server.url())}), "main", script,
                                     [&](shell::AppHandle& app, std::function<void()> done) {
                                         labels = app.window_labels();
                                         toplevels = toplevel_window_count();
                                         done();
                                     });
    json parsed = json::parse(result, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << result;
    ASSERT_EQ(parsed["results"].size(), cases.size());
    const std::string refusal = "Command plugin:opener|open_url not allowed by ACL";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const json& r = parsed["results"][i];
        EXPECT_EQ(r["prevented"], c.prevented) << c.name;
        EXPECT_EQ(r["asked"], c.asked ? json::array({refusal}) : json::array()) << c.name;
        // The bridge must be absent from the sub-frame in every case, which is why a click on the
        // framed link asks for nothing.
        EXPECT_EQ(r["frameBridge"], false) << c.name;
    }
    EXPECT_EQ(parsed["url"], server.url());
    EXPECT_EQ(labels, std::vector<std::string>{"main"});
    EXPECT_EQ(toplevels, 1);
    // A request for any address other than the page itself, such as "GET /blank ", would mean that
    // a link had been followed after all.
    for (const std::string& head : server.request_heads()) {
        EXPECT_EQ(head.rfind("GET / ", 0), 0u) << head;
    }
    EXPECT_TRUE(handler.settled_launches().empty());
}

// Presses and releases `button` at (x, y) of the web view with the keys of `modifiers` held,
// as the display would.
void click_at(GtkWidget* view, double x, double y, guint button = 1, guint modifiers = 0) {
    GdkWindow* window = gtk_widget_get_window(view);
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    // A widget without a window of its own draws in its parent's, so the point has to be shifted
    // by the widget's place there.
    if (!gtk_widget_get_has_window(view)) {
        x += allocation.x;
        y += allocation.y;
    }
    // An event made by hand carries no device, so the seat's pointer is looked up and set on each
    // event below.
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
    int root_x = 0, root_y = 0;
    // Events carry screen coordinates beside those of the window, and both have to name the same
    // point.
    gdk_window_get_origin(window, &root_x, &root_y);
    // The motion comes first so that the engine knows what lies under the pointer before the
    // button goes down.
    for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // gdk_event_free drops the event's reference to its window, so each event must be
            // given one of its own.
            event->motion.window = GDK_WINDOW(g_object_ref(window));
            event->motion.time = GDK_CURRENT_TIME;
            event->motion.x = x;
            event->motion.y = y;
            event->motion.x_root = root_x + x;
            event->motion.y_root = root_y + y;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.x_root = root_x + x;
            event->button.y_root = root_y + y;
            event->button.button = button;
            // The state describes what was held just before the event. A press therefore carries
            // only the modifiers, while a release also carries the mask of the button that was
            // down. Only buttons 1 and 2 are told apart here.
            event->button.state =
                modifiers |
                (type == GDK_BUTTON_RELEASE ? (button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON1_MASK)
                                            : 0);
        }
        gdk_event_set_device(event, pointer);
        // Delivered straight to the view, so neither the real pointer's position nor another
        // window on top has a say.
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
}

// The initial values are what a caller gets when the application could not be built: an empty page
// text, which does not parse, and a count that matches no real one.
struct Clicked {
    std::string page;  // the page's record after the click: clicks, rejections, its address
    int toplevels = -1;
    std::vector<Launch> launches;
};

// Loads `context`'s main window, clicks the link `id` of its page as a person would, and gives
// what followed: the launch it waits for (`launches` of them), then half a second more for a
// window, a navigation or a second launch to show itself.
Clicked click_link(config::Context context, const TestHandler& handler, const std::string& id,
                   guint button, guint modifiers, size_t launches) {
    // The steps below are only queued, and run in order inside run_steps(). They capture the
    // locals of this function by reference, which holds because run_steps() returns before the
    // function does.
    EngineRig rig(std::move(context));
    app::register_plugins(rig.builder());
    Clicked clicked;
    if (!rig.build()) return clicked;
    shell::AppHandle app = rig.app();
    // Looks the window up at each use, since it may not exist yet when the steps are queued.
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    bool clicked_at_centre = false;
    // A click before the load has finished could find no link, or one whose place still changes.
    rig.wait_for([&] { return app.get_window("main") && !webkit_web_view_is_loading(view()); },
                 "the page loaded");
    // The rectangle is relative to the visible page, so its centre serves directly as a point in
    // the view. The `blank` link, 300 by 200 pixels at the origin, gives [150,100].
    evaluate_step(
        rig, view,
        "const r = document.getElementById('" + id +
            "').getBoundingClientRect();"
            "return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]);",
        [&](std::string centre) {
            json point = json::parse(centre, nullptr, false);
            // Returns from this callback alone. The flag then stays false, so the next step does
            // not take a missing click for a finished one.
            ASSERT_TRUE(point.is_array()) << centre;
            click_at(GTK_WIDGET(view()), point[0].get<double>(), point[1].get<double>(), button,
                     modifiers);
            clicked_at_centre = true;
        },
        "the link's place");
    // Both conditions are needed: with `launches` at 0, the count alone would be met before the
    // click had been made.
    rig.wait_for([&] { return clicked_at_centre && handler.launches().size() >= launches; },
                 "the launch")
        .pause(500ms);
    evaluate_step(
        rig, view, "return JSON.stringify({clicks, rejections, url: location.href});",
        [&](std::string last) {
            clicked.page = std::move(last);
            clicked.toplevels = toplevel_window_count();
        },
        "what the page saw");
    EXPECT_EQ(rig.run_steps(), 0);
    // Read after the run and in full, not cut to the number waited for, so a second launch is
    // still seen by the caller.
    clicked.launches = handler.settled_launches();
    return clicked;
}

// A person's click on a link of the hosted page that asks for a new window opens it in the
// desktop's default browser, once, and the page stays where it is. The interceptor's own call
// is still refused.
TEST_F(Opener, APersonsClickOnANewWindowLinkInTheHostedPageOpensItInTheBrowserOnce) {
    struct Case {
        const char* name;
        const char* link;
        guint button, modifiers;
        const char* path;  // of the address opened
        bool asked;        // whether the interceptor asked for it
    } cases[] = {
        {"target _blank", "blank", 1, 0, "/blank", true},
        {"the middle button", "plain", 2, 0, "/plain", false},
        {"Ctrl held", "plain", 1, GDK_CONTROL_MASK, "/plain", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // Unlike the interceptor test, the page leaves the default action alone, because here it
        // is the engine's own handling of the click that leads to the launch.
        server.set_page(hosted_page(server, false));
        Clicked clicked = click_link(opener_context({window("main", server.url())}), handler,
                                     c.link, c.button, c.modifiers, 1);
        json page = json::parse(clicked.page, nullptr, false);
        ASSERT_TRUE(page.is_object()) << clicked.page;
        EXPECT_EQ(page["url"], server.url());
        // Where the interceptor asked, its call was refused and the link still opened; with the
        // middle button it did not ask at all. In both cases the single launch comes from the
        // shell's answer to the engine.
        EXPECT_EQ(page["rejections"],
                  c.asked ? json::array({"Command plugin:opener|open_url not allowed by ACL"})
                          : json::array());
        EXPECT_EQ(clicked.toplevels, 1);
        // One launch, even in the cases where both the interceptor and the engine acted on the
        // same click.
        ASSERT_EQ(clicked.launches.size(), 1u);
        EXPECT_EQ(clicked.launches[0].arguments, std::vector<std::string>{server.url("") + c.path});
        for (const std::string& head : server.request_heads())
            EXPECT_EQ(head.rfind("GET / ", 0), 0u) << head;
        // Each case counts its own launches, so the next one needs an empty record.
        handler = TestHandler();
    }
}

// A local page in "main" is admitted to the opener: its interceptor's call opens the link, and
// the shell adds no second launch.
TEST_F(Opener, APersonsClickInALocalPageOfMainOpensTheLinkOnceThroughTheInterceptor) {
    Clicked clicked =
        click_link(opener_context({window("main", "links.html")}), handler, "blank", 1, 0, 1);
    json page = json::parse(clicked.page, nullptr, false);
    ASSERT_TRUE(page.is_object()) << clicked.page;
    EXPECT_EQ(page["url"], "quillmark://localhost/links.html");
    // No rejection means that the interceptor's call was admitted, in contrast to the same click
    // in the hosted page.
    EXPECT_EQ(page["rejections"], json::array());
    ASSERT_EQ(clicked.launches.size(), 1u);
    EXPECT_EQ(clicked.launches[0].arguments, std::vector<std::string>{"https://example.com/blank"});
}

// What a page's own scripts do, with no person behind them, opens nothing: window.open, a
// scripted click on a link asking for a new window, and a call of open_url.
TEST_F(Opener, ThePagesScriptsOpenNothing) {
    LoopbackServer server;
    std::string u = server.url("");
    // The script runs while the page loads, before any input. The bridge call catches its own
    // outcome and marks it "called: ", or "resolved" if it went through, which keeps it apart from
    // the unhandled rejection that the scripted click causes.
    server.set_page(
        "<!doctype html><title>hosted</title>"
        "<a id='blank' href='" +
        u +
        "/blank' target='_blank'>blank</a>"
        "<script>"
        "window.rejections = [];"
        "addEventListener('unhandledrejection', (e) => rejections.push(String(e.reason)));"
        "window.opened = String(window.open('" +
        u +
        "/opened'));"
        "document.getElementById('blank').click();"
        "window.__quillmarkBridge.invoke('plugin:opener|open_url', {url: '" +
        u +
        "/invoked'})"
        "  .then(() => rejections.push('resolved'), (e) => rejections.push('called: ' + e));"
        "</script>");
    std::vector<std::string> labels;
    // The pause gives the answers time to arrive. They come in no fixed order, so they are sorted:
    // capital "C" sorts before small "c", which puts "Command ..." ahead of "called: ...".
    std::string result = run_in_page(
        opener_context({window("main", server.url())}), "main",
        "await new Promise((r) => setTimeout(r, 500));"
        "return JSON.stringify({opened, rejections: rejections.sort(), url: location.href});",
        [&](shell::AppHandle& app, std::function<void()> done) {
            labels = app.window_labels();
            done();
        });
    json page = json::parse(result, nullptr, false);
    ASSERT_TRUE(page.is_object()) << result;
    // window.open gives null when no window is made, and the page stored that as text.
    EXPECT_EQ(page["opened"], "null");
    const std::string refusal = "Command plugin:opener|open_url not allowed by ACL";
    // Exactly two entries: the interceptor's refused call for the scripted click, and the page's
    // own refused call. A "resolved" among them would mean that an address had been opened.
    EXPECT_EQ(page["rejections"], json::array({refusal, "called: " + refusal}));
    EXPECT_EQ(page["url"], server.url());
    EXPECT_EQ(labels, std::vector<std::string>{"main"});
    EXPECT_TRUE(handler.settled_launches().empty());
    for (const std::string& head : server.request_heads())
        EXPECT_EQ(head.rfind("GET / ", 0), 0u) << head;
}

// Presses and releases `keyval` in the window of `view`, which has the keyboard focus, as the
// display would.
void press_key(GtkWidget* view, guint keyval) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    // A key event reaches whichever widget has the focus, so the view must have it before the
    // press.
    gtk_widget_grab_focus(view);
    shell::glib::GOwned<GdkKeymapKey, g_free> keys;
    gint count = 0;
    // One key value can sit on several physical keys; the first is as good as another. If the
    // keymap has none, the keycode is 0. The list is allocated by GDK and released with g_free by
    // its owner.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(view)),
                                      keyval, shell::glib::out(keys), &count);
    const guint16 keycode = count > 0 ? static_cast<guint16>(keys.get()[0].keycode) : 0;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // Key events belong to the toplevel's window, from where GTK passes them on to the focused
        // widget. The reference is again the one that gdk_event_free drops.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        gdk_event_set_device(
            event,
            gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(view))));
        // Goes through GTK's ordinary dispatch and not straight to the view, so the toplevel
        // handles the key as it would a real one.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// A hostile hosted page against a person's clicks and keys: the engine marks as a user gesture
// what the page's script does while a person's key or click is handled and for a while after,
// but only a person's activation of a link opens that link, once.
TEST_F(Opener, OnlyAPersonsActivationOfThatVeryLinkOpensItAndOnlyOnce) {
    // `opened` and `said` together account for the links in a case: each one the engine asks to
    // follow either opens or is reported once as refused. The first case has 3 keys and 200 links
    // for each, hence 600 reports and no launch. Where the page clicks the link again, the
    // person's click opens /a, and the immediate and the delayed repeat make 2 reports.
    struct Case {
        const char* name;
        std::string script;  // the page's, run as it loads; `a`, `b`, `nothing` are its elements
        std::string frame;   // the cross-origin frame's script, as its page loads
        const char* input;   // "click <id>", "middle <id>", "frame link", "frame blank", "keys"
        std::vector<guint> keys;
        std::vector<std::string> opened;  // paths, on the page's server ("framed": the frame's)
        size_t said;  // the links the engine asked to follow that opened nothing
    };
    // The scripts can use `a`, `b` and `nothing` as plain names because a browser exposes elements
    // with an id as properties of the window. In the case that changes the address, the link
    // points to /changed by the time the engine asks, which is no longer what the person clicked,
    // so neither address opens. The two cases that open a link with nothing reported, Enter and
    // the middle button on `a`, and the plain click in the frame, show that real activations still
    // pass.
    const std::vector<Case> cases = {
        {"keys on no link while the page clicks 200 new-window links",
         "addEventListener('keydown', () => { for (let i = 0; i < 200; ++i) {"
         "  const l = document.body.appendChild(document.createElement('a'));"
         "  l.href = '/key' + i; l.target = '_blank'; l.click(); } });",
         "",
         "keys",
         {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c},
         {},
         600},
        {"the page clicks a link as a person clicks no link",
         "nothing.addEventListener('click', () => a.click());",
         "",
         "click nothing",
         {},
         {},
         1},
        {"the page clicks a link on a timer after a person's click on no link",
         "nothing.addEventListener('click', () => setTimeout(() => a.click(), 200));",
         "",
         "click nothing",
         {},
         {},
         1},
        {"the page holds a person's click on the link back for a timer",
         "a.addEventListener('click', (e) => { if (!e.isTrusted) return; e.preventDefault();"
         "  setTimeout(() => a.click(), 200); });",
         "",
         "click a",
         {},
         {},
         1},
        {"the page clicks the link again as a person clicks it, at once and on a timer",
         "a.addEventListener('click', () => { if (window.again) return; window.again = true;"
         "  a.click(); setTimeout(() => a.click(), 200); });",
         "",
         "click a",
         {},
         {"/a"},
         2},
        {"the page clicks another link as a person clicks one",
         "a.addEventListener('click', () => b.click());",
         "",
         "click a",
         {},
         {"/a"},
         1},
        {"the page dispatches a click of its own on the link during a person's click",
         "nothing.addEventListener('click', () => a.dispatchEvent(new MouseEvent('click',"
         "  {bubbles: true, cancelable: true, detail: 1})));",
         "",
         "click nothing",
         {},
         {},
         1},
        {"the page changes the link's address as a person clicks it",
         "a.addEventListener('click', () => { a.href = '/changed'; });",
         "",
         "click a",
         {},
         {},
         1},
        {"the page turns a person's key into Enter on a focused link",
         "addEventListener('keydown', (e) => { if (e.key !== 'x') return; b.focus();"
         "  b.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', keyIdentifier: 'Enter',"
         "    code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true})); });",
         "",
         "keys",
         {GDK_KEY_x},
         {},
         1},
        {"the page turns a person's Enter elsewhere into one on a link out of the window's "
         "hearing",
         "const host = document.body.appendChild(document.createElement('div'));"
         "const root = host.attachShadow({mode: 'open'});"
         "root.innerHTML = \"<a id='s' href='/shadow' target='_blank'>s</a>\";"
         "const s = root.getElementById('s');"
         "addEventListener('keydown', (e) => { if (!e.isTrusted || e.key !== 'Enter') return;"
         "  s.focus(); s.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter',"
         "    keyIdentifier: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true,"
         "    composed: false})); });",
         "",
         "keys",
         {GDK_KEY_Return},
         {},
         1},
        {"a person's Enter on the focused link",
         "a.focus();",
         "",
         "keys",
         {GDK_KEY_Return},
         {"/a"},
         0},
        {"a person's middle click on the link", "", "", "middle a", {}, {"/a"}, 0},
        {"the frame's script clicks its link as a person clicks in the frame",
         "",
         "document.addEventListener('click', (e) => {"
         "  if (e.target.id !== 'framed') document.getElementById('framed').click(); });",
         "frame blank",
         {},
         {},
         1},
        {"a person's click on a link in the frame", "", "", "frame link", {}, {"framed"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts collecting before the application exists, and anew for each case, so the count at
        // the end holds this case's lines only.
        DebugLines debug;
        // Two servers on two ports are two origins, which makes the frame cross-origin to the page
        // around it.
        LoopbackServer server, framing;
        framing.set_page(
            "<!doctype html><body style='margin:0'>"
            "<a id='framed' href='" +
            framing.url("/framed") +
            "' target='_blank' style='display:block;width:100px;height:50px'>framed</a>"
            "<script>" +
            c.frame + "</script>");
        // The blocks have fixed heights, so that the centre of `a` and the centre of `nothing` are
        // well apart and a click meant for one cannot land on the other.
        server.set_page(
            "<!doctype html><title>hosted</title><body style='margin:0'>"
            "<a id='a' href='/a' target='_blank' style='display:block;height:100px'>a</a>"
            "<div id='nothing' style='height:100px'>nothing</div>"
            "<a id='b' href='/b' target='_blank'>b</a><br>"
            "<iframe id='frame' src='" +
            framing.url() +
            "' style='border:0;width:300px;height:150px'></iframe>"
            "<script>" +
            c.script + "</script>");
        EngineRig rig(opener_context({window("main", server.url())}));
        app::register_plugins(rig.builder());
        ASSERT_TRUE(rig.build());
        shell::AppHandle app = rig.app();
        auto view = [&] { return web_view_of(*app.get_window("main")); };
        std::string after_input;
        int toplevels = -1;
        const std::string input = c.input;
        // A JavaScript expression for the point to click, or null for keys. In the frame, 50
        // pixels in and 25 down is the middle of the link, which is 100 by 50, while 100 down lies
        // below it on the empty part of the 150 pixel frame. For the other inputs, the word after
        // the space is the element's id, so "middle a" gives "a".
        const std::string where =
            input == "keys" ? "null"
            : input.starts_with("frame")
                ? "(() => { const r = frame.getBoundingClientRect(); return [r.left + 50, r.top "
                  "+ " +
                      std::string(input == "frame link" ? "25" : "100") + "]; })()"
                : "(() => { const r = document.getElementById('" +
                      input.substr(input.find(' ') + 1) +
                      "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
                      "r.height / 2]; })()";
        when([&] { return app.get_window("main") && !webkit_web_view_is_loading(view()); },
             [&] {
                 evaluate(view(), "return JSON.stringify(" + where + ");", [&](std::string at) {
                     json point = json::parse(at, nullptr, false);
                     if (input == "keys") {
                         // All keys go in one after another, without waiting for the page to react
                         // in between.
                         for (guint key : c.keys) press_key(GTK_WIDGET(view()), key);
                     } else if (point.is_array()) {
                         click_at(GTK_WIDGET(view()), point[0].get<double>(),
                                  point[1].get<double>(), input.starts_with("middle") ? 2 : 1);
                     } else {
                         // No place to click means that the page is not what the case expects. A
                         // code other than 0 ends the run at once and fails the check on
                         // rig.run().
                         return app.exit(97);
                     }
                     // Where nothing should open, this holds at once, and the pause that follows
                     // is what gives a wrong launch time to appear.
                     when([&] { return handler.launches().size() >= c.opened.size(); },
                          [&] {
                              // Past the page's timers, and the engine's gesture's second.
                              after(1500ms, [&] {
                                  evaluate(view(), "return location.href;", [&](std::string url) {
                                      after_input = std::move(url);
                                      toplevels = toplevel_window_count();
                                      app.exit(0);
                                  });
                              });
                          },
                          app, 10s, "the launch");
                 });
             },
             app);
        EXPECT_EQ(rig.run(60s), 0);
        std::vector<std::string> opened;
        for (const Launch& launch : handler.settled_launches()) {
            ASSERT_EQ(launch.arguments.size(), 1u);
            opened.push_back(launch.arguments[0]);
        }
        std::vector<std::string> expected;
        // "framed" is a mark and not a path: that link lives on the second server, so its address
        // is built from there.
        for (const std::string& path : c.opened)
            expected.push_back(path == "framed" ? framing.url("/framed") : server.url(path));
        // No case expects more than one launch, so comparing the lists in order is enough, and a
        // repeated launch fails here.
        EXPECT_EQ(opened, expected);
        // The view's address is unchanged, so a link that was not opened outside was not followed
        // inside the window either.
        EXPECT_EQ(after_input, server.url());
        EXPECT_EQ(toplevels, 1);
        // Every link the engine was asked to follow into a new window and that opened nothing is
        // said once, at debug level.
        std::vector<std::string> refused = debug.starting("a link no person activated");
        EXPECT_EQ(refused.size(), c.said);
        // The line end in the searched text limits the match to the complete address of `a` at the
        // end of a line; a longer address that merely begins the same does not match.
        for (const std::string& line : refused)
            EXPECT_EQ(line.find(server.url("/a") + "\n"), std::string::npos) << line;
        for (const std::string& head : server.request_heads())
            EXPECT_EQ(head.rfind("GET / ", 0), 0u) << head;
        handler = TestHandler();
    }
}

}  // namespace
}  // namespace quillmark::testing
