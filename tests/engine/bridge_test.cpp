#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "pages/page_store.hpp"
#include "product/product.hpp"
#include "support/compress.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/page_probe.hpp"

namespace quillmark::testing {
namespace {

using json = nlohmann::json;

// Records console warnings and long JSON.parse calls, so that tests can see which path a
// reply took.
constexpr const char* kSpies =
    "<script>"
    "window.warnings = [];"
    "const warn = console.warn; console.warn = (...a) => { warnings.push(a.join(' ')); warn(...a); "
    "};"
    "window.longParses = 0;"
    "const parse = JSON.parse; JSON.parse = (text, ...rest) => {"
    "  if (typeof text === 'string' && text.length > 10000) longParses++; return parse(text, "
    "...rest); };"
    "</script>";

// Test pages served through the local scheme: one that can use the bridge scheme, and one whose
// policy forbids it, so that its calls go over the message channel.
const pages::PageStore& test_store() {
    // Built on the first call and kept until the process ends, because bridge_context hands out
    // its address and one application after another reads from it. Both probe pages carry kSpies
    // in their head, so the spies are in place before a test's script runs. The connect-src 'none'
    // policy blocks fetch on the channel page, which is what pushes its calls onto the other
    // transport.
    static const pages::PageStore store = pages::PageStore::from_streams({
        {"/probe.html", compress(std::string("<!doctype html><title>probe</title>") + kSpies)},
        {"/channel.html",
         compress(std::string("<!doctype html><meta http-equiv=\"Content-Security-Policy\" "
                              "content=\"connect-src 'none'\"><title>channel</title>") +
                  kSpies)},
        {"/index.html", compress("<!doctype html><p>index")},
    });
    return store;
}

// A plugin of the test's own: echoes its arguments, or answers with JSON of a chosen length.
class ProbePlugin final : public shell::Plugin {
  public:
    // The part of a command between "plugin:" and "|": 'plugin:probe|echo' arrives in invoke with
    // call.command equal to "echo".
    std::string_view name() const override { return "probe"; }
    // Returning true means that the command was taken, even if its answer comes later from another
    // thread. False is kept for names this plugin does not know, and then respond is not called.
    bool invoke(shell::Invocation& call, const shell::Responder& respond) override {
        if (call.command == "echo") {
            // A body that is not JSON has no json() to echo and is answered with null.
            // BodiesAboveTheLimitAreRefused relies on this: its 3 MiB of raw bytes comes back as
            // "resolved null".
            respond(bridge::BridgeResponse::ok(call.args.json() ? *call.args.json() : json()));
            return true;
        }
        if (call.command == "sized") {
            size_t size = call.args.required<size_t>("size");
            // The wrapper {"a":""} is 8 characters, so the whole reply is exactly size characters
            // long: 10240 gives 10232 times 'x'. The size must be at least 8, as the subtraction
            // is unsigned and would wrap around.
            respond(bridge::BridgeResponse{bridge::BridgeResponse::Kind::Json,
                                           "{\"a\":\"" + std::string(size - 8, 'x') + "\"}",
                                           {},
                                           {}});
            return true;
        }
        if (call.command == "stream") {
            // Three messages to the page's channel, sent from a worker after the answer.
            std::thread([app = call.app, webview = call.webview_label,
                         channel = call.args.required<uint32_t>("channel")] {
                // The detached thread can outlive this call, so it works on its own captures and
                // touches neither call nor respond. The payloads are 0, 10 and 20, sent in that
                // order.
                for (int i = 0; i < 3; ++i)
                    app.send_channel_data(webview, channel, bridge::BridgeResponse::ok(i * 10));
            }).detach();
            // The worker is already running here, so its first message and this answer have no
            // fixed order. The page's script therefore waits for the three messages and not for
            // the answer.
            respond(bridge::BridgeResponse::ok(nullptr));
            return true;
        }
        if (call.command == "later") {
            // Answers from another thread, as long-running commands do.
            std::thread([respond] {
                // The capture copies the responder, since the reference passed to invoke need not
                // last until this thread runs.
                respond(bridge::BridgeResponse::ok("from a worker"));
            }).detach();
            return true;
        }
        return false;
    }
};

// Adds permissions for the probe commands alone. Whether a call to another plugin, such as
// plugin:app or plugin:path, is allowed depends on what make_context already granted. A new
// command in ProbePlugin has to be listed here too, or a page cannot reach it.
config::Context bridge_context(std::vector<config::WindowDefinition> windows) {
    config::Context context = make_context(std::move(windows));
    // The context keeps a pointer, so the store must outlive the application built from it.
    context.page_store = &test_store();
    for (const char* command :
         {"plugin:probe|echo", "plugin:probe|sized", "plugin:probe|later", "plugin:probe|stream"}) {
        // Assigning replaces whatever grants the command had. The single grant names the main
        // window and a local context, so it does not cover the splash window or a page from the
        // loopback server.
        context.permissions.grants[command] = {
            config::CommandGrant{std::nullopt, {"main"}, {}, config::LocalContext{}}};
    }
    return context;
}

// Loads the windows, then runs `script` (an async function body) in the page of `label` and
// gives its result as text.
std::string run_in_page(std::vector<config::WindowDefinition> windows, const std::string& label,
                        const std::string& script,
                        std::function<void(shell::AppHandle&)> before_exit = nullptr) {
    EngineRig rig(bridge_context(windows));
    rig.plugin(std::make_unique<ProbePlugin>());
    return testing::run_in_page(rig, label, script,
                                [&](shell::AppHandle& app, std::function<void()> done) {
                                    if (before_exit) before_exit(app);
                                    done();
                                });
}

// One row of the parameterised tests: the suffix of the test's name, the page to load, and whether
// that page's calls are expected to fall back to the message channel with a console warning.
struct Transport {
    const char* name;
    const char* page;
    bool over_channel;
};

// Holds no state. What differs between the two runs of a test comes from GetParam().
class BridgeTransport : public ::testing::TestWithParam<Transport> {};

// settle turns the outcome of a call into text, "resolved: " with the value as JSON or "rejected:
// " with the error, so a refused call is a result to compare and does not end the script. The
// calls are awaited one after another in a single page load, which also shows that a rejection
// leaves the bridge usable for the next call.
TEST_P(BridgeTransport, SettlesEveryKindOfCall) {
    const Transport& transport = GetParam();
    std::string script =
        std::string(kInvoke) +
        "const results = {};"
        "results.name = await settle(invoke('plugin:app|name'));"
        "results.identifier = await settle(invoke('plugin:app|identifier'));"
        "results.noPayload = await settle(invoke('plugin:probe|echo'));"
        "results.payload = await settle(invoke('plugin:probe|echo', {list: [1, 'two'], map: new "
        "Map([['k', 3]])}));"
        "results.later = await settle(invoke('plugin:probe|later'));"
        "results.notGranted = await settle(invoke('plugin:window|close'));"
        "results.notProvided = await settle(invoke('plugin:image|new'));"
        "results.unregistered = await settle(invoke('plugin:tray|set_title'));"
        "results.application = await settle(invoke('do_things'));"
        "results.missingArgument = await settle(invoke('plugin:path|basename', {}));"
        "results.wrongType = await settle(invoke('plugin:path|basename', {path: 3}));"
        "results.join = await settle(invoke('plugin:path|join', {paths: ['a', '../b', 'c']}));"
        "results.sep = window.__quillmarkBridge.plugins.path.sep;"
        "results.label = window.__quillmarkBridge.metadata.currentWindow.label;"
        "results.fellBack = warnings.some((w) => w.includes('message channel'));"
        "return JSON.stringify(results);";
    json results = json::parse(run_in_page({window("main", transport.page)}, "main", script));
    const std::string name(product::kName), identifier(product::kIdentifier);
    EXPECT_EQ(results["name"], "resolved: \"" + name + "\"");
    EXPECT_EQ(results["identifier"], "resolved: \"" + identifier + "\"");
    // A call without arguments reaches the plugin as an empty object, not as null.
    EXPECT_EQ(results["noPayload"], "resolved: {}");
    // JSON.stringify alone would write a Map as {}, so the entry k: 3 survives only because the
    // page's side turns the Map into a plain object first.
    EXPECT_EQ(results["payload"], "resolved: {\"list\":[1,\"two\"],\"map\":{\"k\":3}}");
    EXPECT_EQ(results["later"], "resolved: \"from a worker\"");
    // Two kinds of refusal follow. A command without permission is named in full, with its plugin.
    // A command that nothing handles is named by the part after "|", as in "new" or "set_title",
    // or as a whole when it has no plugin prefix, as in "do_things".
    EXPECT_EQ(results["notGranted"], "rejected: Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(results["notProvided"], "rejected: Command new not found");
    EXPECT_EQ(results["unregistered"], "rejected: Command set_title not found");
    EXPECT_EQ(results["application"], "rejected: Command do_things not found");
    EXPECT_EQ(results["missingArgument"],
              "rejected: invalid args `path` for command `basename`: command basename missing "
              "required key path");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after the error's number is worded by the JSON library and is left open.
    EXPECT_EQ(
        results["wrongType"].get<std::string>().rfind(
            "rejected: invalid args `path` for command `basename`: [json.exception.type_error.302]",
            0),
        0u);
    // The ".." in the second part cancels the "a" before it, which leaves "b" and then "c".
    EXPECT_EQ(results["join"], "resolved: \"b/c\"");
    EXPECT_EQ(results["sep"], "/");
    EXPECT_EQ(results["label"], "main");
    // The warning recorded by the spies is the evidence of the path taken. Without this check the
    // channel row could pass while still using the scheme.
    EXPECT_EQ(results["fellBack"], transport.over_channel);
}

// The emit waits for the answer to listen; sent together, the event could go out before the
// listener is registered and the script would wait for ever. The event's id is compared by type
// only, as its value is not fixed.
TEST_P(BridgeTransport, EmitReachesAListenerRegisteredFromThePage) {
    std::string script =
        std::string(kInvoke) +
        "const bridge = window.__quillmarkBridge;"
        "const heard = new Promise((resolve) => {"
        "  const handler = bridge.transformCallback((event) => resolve(event));"
        "  invoke('plugin:event|listen', {event: 'greeting', target: {kind: 'Any'}, handler})"
        "    .then(() => invoke('plugin:event|emit', {event: 'greeting', payload: {n: 42}}));"
        "});"
        "const event = await heard;"
        "return JSON.stringify([event.event, event.payload, typeof event.id]);";
    EXPECT_EQ(run_in_page({window("main", GetParam().page)}, "main", script),
              R"(["greeting",{"n":42},"number"])");
}

// Unlisten takes the listener out on both sides: the page's global gives unregisterListener,
// and an event emitted afterwards reaches the listener still registered, not the one taken out.
TEST_P(BridgeTransport, AnUnlistenedListenerHearsNothingMore) {
    std::string script =
        std::string(kInvoke) +
        "const bridge = window.__quillmarkBridge;"
        "const heard = [];"
        "let heardKept; const second = new Promise((resolve) => heardKept = resolve);"
        "const first = bridge.transformCallback(() => heard.push('first'));"
        "const kept = bridge.transformCallback(() => { heard.push('kept'); heardKept(); });"
        "const target = {kind: 'Any'};"
        "const id = await invoke('plugin:event|listen', {event: 'note', target, handler: first});"
        "await invoke('plugin:event|listen', {event: 'note', target, handler: kept});"
        "await invoke('plugin:event|unlisten', {event: 'note', eventId: id});"
        "await invoke('plugin:event|emit', {event: 'note', payload: null});"
        "await second;"
        "return JSON.stringify([typeof window.__quillmarkEvents.unregisterListener, heard]);";
    EXPECT_EQ(run_in_page({window("main", GetParam().page)}, "main", script),
              R"(["function",["kept"]])");
}

// The callback's number serves as the channel's id. Messages may arrive in any order, each with
// its index, so the script sorts them by index before comparing: what is checked is that 0, 10 and
// 20 carry the indexes 0, 1 and 2. The promise resolves on the third message, so a lost one shows
// as a script that does not finish.
TEST_P(BridgeTransport, ChannelDataReachesTheChannelsCallbackInOrder) {
    std::string script = std::string(kInvoke) +
                         "const bridge = window.__quillmarkBridge;"
                         "const received = [];"
                         "const all = new Promise((resolve) => {"
                         "  const channel = bridge.transformCallback((m) => {"
                         "    received.push(m); if (received.length === 3) resolve(); });"
                         "  invoke('plugin:probe|stream', {channel});"
                         "});"
                         "await all;"
                         "received.sort((a, b) => a.index - b.index);"
                         "return JSON.stringify(received);";
    EXPECT_EQ(run_in_page({window("main", GetParam().page)}, "main", script),
              R"([{"message":0,"index":0},{"message":10,"index":1},{"message":20,"index":2}])");
}

// Every function the transport hands the key to, and every object that holds it, was taken
// before the page's scripts ran: a page that replaces them, or sets traps on Object.prototype,
// sees no key on either transport, and its calls still work.
TEST_P(BridgeTransport, APageThatReplacesWhatTheTransportUsesSeesNoKey) {
    std::string script =
        std::string(kInvoke) +
        "const seen = [];"
        "const stringify = JSON.stringify;"
        "let recording = false;"
        "const record = (value) => {"
        "  if (recording) return;"
        "  recording = true;"
        "  try {"
        "    if (value instanceof window.Headers.__real) {"
        "      const pairs = []; window.Headers.__forEach.call(value, (v, k) => {"
        "        pairs[pairs.length] = k + ': ' + v; }); value = pairs; }"
        "    seen.push(typeof value === 'string' ? value : stringify(value)); }"
        "  catch (e) { seen.push(Object.prototype.toString.call(value)); }"
        "  finally { recording = false; } };"
        "const realFetch = window.fetch;"
        "window.fetch = function (...args) {"
        "  record(args[0]); record(args[1]);"
        "  if (args[1] && args[1].headers) record(Array.from(new Headers(args[1].headers)));"
        "  return realFetch.apply(this, args); };"
        "const RealHeaders = window.Headers;"
        "window.Headers = function (init) { record(init); return new RealHeaders(init); };"
        "window.Headers.__real = RealHeaders;"
        "window.Headers.__forEach = RealHeaders.prototype.forEach;"
        "for (const name of ['set', 'append']) {"
        "  const real = RealHeaders.prototype[name];"
        "  RealHeaders.prototype[name] = function (...args) { record(args); "
        "    return real.apply(this, args); }; }"
        "JSON.stringify = function (...args) { record(args); return stringify.apply(this, args); };"
        "for (const trap of ['toJSON', 'method', 'headers', 'cache', 'credentials', 'integrity',"
        "    'keepalive', 'mode', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',"
        "    'priority', 'duplex', 'body']) {"
        "  Object.defineProperty(Object.prototype, trap, {"
        "    get() { record(this); return undefined; }, configurable: true }); }"
        "for (const type of [Map, Uint8Array, ArrayBuffer]) {"
        "  Object.defineProperty(type, Symbol.hasInstance, {"
        "    value(v) { record(v); return false; } }); }"
        // What a transport could hand the key to: iteration of a Headers object, the helpers
        // a copy of one would use, the events that cross to the channel's relay.
        "const realIterator = RealHeaders.prototype[Symbol.iterator];"
        "RealHeaders.prototype[Symbol.iterator] = function () { record(this);"
        "  return realIterator.call(this); };"
        "for (const name of ['entries', 'forEach', 'keys', 'values', 'get']) {"
        "  const real = RealHeaders.prototype[name];"
        "  RealHeaders.prototype[name] = function (...args) { record(this); record(args);"
        "    return real.apply(this, args); }; }"
        "for (const name of ['entries', 'keys', 'values', 'fromEntries', 'assign']) {"
        "  const real = Object[name];"
        "  Object[name] = function (...args) { record(args); return real.apply(this, args); }; }"
        "for (const name of ['push', 'map', 'forEach', 'join', 'concat', 'slice', 'reduce',"
        "    'filter', Symbol.iterator]) {"
        "  const real = Array.prototype[name];"
        "  Array.prototype[name] = function (...args) { record(this); return real.apply(this, "
        "args); }; }"
        "const realDispatch = EventTarget.prototype.dispatchEvent;"
        "EventTarget.prototype.dispatchEvent = function (e) { record(e && e.detail);"
        "  return realDispatch.call(this, e); };"
        "window.addEventListener('quillmark-ipc-message', (e) => record(e.detail), true);"
        "const name = await settle(invoke('plugin:app|name', {}, {headers: {'X-Extra': 'x'}}));"
        "const echo = await settle(invoke('plugin:probe|echo', {list: [1]}));"
        "const named = await settle(invoke('plugin:probe|echo', {list: [2]},"
        "  {headers: new RealHeaders([['X-Extra', 'y'], ['Quillmark-Invoke-Key', 'mine']])}));"
        "RealHeaders.prototype[Symbol.iterator] = realIterator;"
        "for (const trap of ['toJSON', 'method', 'headers', 'cache', 'credentials', 'integrity',"
        "    'keepalive', 'mode', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',"
        "    'priority', 'duplex', 'body']) delete Object.prototype[trap];"
        "return stringify([name, echo, named, stringify(seen)]);";
    std::string key;
    std::string result = run_in_page({window("main", GetParam().page)}, "main", script,
                                     [&](shell::AppHandle& app) { key = app.invoke_key(); });
    json parsed = json::parse(result, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << result;
    EXPECT_EQ(parsed[0], "resolved: \"" + std::string(product::kName) + "\"");
    EXPECT_EQ(parsed[1], "resolved: {\"list\":[1]}");
    EXPECT_EQ(parsed[2], "resolved: {\"list\":[2]}");
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(parsed[3].get<std::string>().find(key), std::string::npos) << parsed[3];
}

// Counts the calls that reach it, by where their payload says they come from.
class CountingPlugin final : public shell::Plugin {
  public:
    explicit CountingPlugin(std::shared_ptr<std::map<std::string, int>> calls)
        : m_calls(std::move(calls)) {}
    std::string_view name() const override { return "probe"; }
    bool invoke(shell::Invocation& call, const shell::Responder& respond) override {
        if (call.command != "echo") return false;
        const json* body = call.args.json();
        std::string from = body && body->contains("from") && (*body)["from"].is_string()
                               ? (*body)["from"].get<std::string>()
                               : "?";
        ++(*m_calls)[from];
        respond(bridge::BridgeResponse::ok(nullptr));
        return true;
    }

  private:
    std::shared_ptr<std::map<std::string, int>> m_calls;
};

// A remote page in "main" sends the window to a local page and, as it goes, calls the bridge
// in bursts, right after it asked for the local page and from `pagehide` and `unload`: its
// messages may reach the native side while, or after, the local page commits. None is admitted,
// on either transport, whatever the view shows by then; the local page's own call is.
TEST_P(BridgeTransport, NothingARemotePageSendsAsItLeavesForALocalPageIsAdmitted) {
    const bool channel = GetParam().over_channel;
    LoopbackServer server;
    // The page's own policy blocks the bridge scheme: its calls go over the message channel.
    if (channel) server.add_header("Content-Security-Policy: connect-src 'none'");
    server.set_page(
        "<!doctype html><title>remote</title><script>"
        "const pad = 'x'.repeat(64 * 1024);"
        "const send = (n) => { for (let i = 0; i < n; i++)"
        "  window.__quillmarkBridge.invoke('plugin:probe|echo', {from: 'remote', pad}).catch(() => "
        "{}); };"
        "window.leave = (to) => { location.href = to; send(200); };"
        "addEventListener('pagehide', () => send(300));"
        "addEventListener('unload', () => send(300));"
        "</script>");
    auto calls = std::make_shared<std::map<std::string, int>>();
    EngineRig rig(bridge_context({window("main", server.url())}));
    rig.plugin(std::make_unique<CountingPlugin>(calls));
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    const std::string local = std::string("quillmark://localhost/") + GetParam().page;
    std::string first, last;
    when([&] { return !webkit_web_view_is_loading(view()); },
         [&] {
             // A first call settles the transport (the channel, once the scheme has failed),
             // and shows that the remote page itself is refused.
             evaluate(view(),
                      std::string(kInvoke) +
                          "const first = await settle(invoke('plugin:probe|echo', {from: "
                          "'remote'}));"
                          "setTimeout(() => leave('" +
                          local + "'), 0); return first;",
                      [&](std::string text) { first = std::move(text); });
             when(
                 [&] {
                     const char* uri = webkit_web_view_get_uri(view());
                     return uri && local == uri && !webkit_web_view_is_loading(view());
                 },
                 [&] {
                     // Messages of the remote page still on their way have a moment to land.
                     after(500ms, [&] {
                         evaluate(view(),
                                  std::string(kInvoke) +
                                      "return await settle(invoke('plugin:probe|echo', {from: "
                                      "'local'}));",
                                  [&](std::string text) {
                                      last = std::move(text);
                                      app.exit(0);
                                  });
                     });
                 },
                 app, 20s, "the local page");
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(first, "rejected: Command plugin:probe|echo not allowed by ACL");
    EXPECT_EQ(last, "resolved: null");
    EXPECT_EQ((*calls)["remote"], 0) << "remote calls admitted";
    EXPECT_EQ((*calls)["local"], 1);
}

// The generator turns the row's name into the end of the test's name, as in
// SettlesEveryKindOfCall/Scheme. Such names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Transports, BridgeTransport,
                         ::testing::Values(Transport{"Scheme", "probe.html", false},
                                           Transport{"Channel", "channel.html", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The two cases differ from an allowed call in different ways. The first asks from a local page,
// but in the window labelled splashscreen; the same command succeeds from main in
// SettlesEveryKindOfCall. The second asks from main, but with a page served over the loopback
// server.
TEST(Bridge, RefusesTheSplashWindowAndRemotePagesWithTheFixedText) {
    std::string script = std::string(kInvoke) + "return await settle(invoke('plugin:app|name'));";
    EXPECT_EQ(run_in_page({window("splashscreen", "probe.html")}, "splashscreen", script),
              "rejected: Command plugin:app|name not allowed by ACL");
    LoopbackServer server;
    std::string opener =
        std::string(kInvoke) +
        "return await settle(invoke('plugin:opener|open_url', {url: 'https://example.com'}));";
    EXPECT_EQ(run_in_page({window("main", server.url())}, "main", opener),
              "rejected: Command plugin:opener|open_url not allowed by ACL");
}

// Channel data is fetched without a permission check, even by the hosted (remote) page.
TEST(Bridge, ChannelDataIsFetchedWithoutAPermissionCheck) {
    LoopbackServer server;
    EngineRig rig(bridge_context({window("main", server.url())}));
    rig.plugin(std::make_unique<ProbePlugin>())
        .setup([](shell::App& app) -> std::optional<std::string> {
            app.handle().queue_channel_data(7, bridge::BridgeResponse::ok("first"));
            app.handle().queue_channel_data(7, bridge::BridgeResponse::ok_bytes("\x01\x02"));
            return std::nullopt;
        });
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    std::string result;
    when([&] { return !webkit_web_view_is_loading(web_view_of(*app.get_window("main"))); },
         [&] {
             evaluate(web_view_of(*app.get_window("main")),
                      std::string(kInvoke) +
                          "const fetchData = (id) => "
                          "settle(invoke('plugin:__bridge|fetch_channel_data', null,"
                          "                                        {headers: "
                          "{'Quillmark-Channel-Id': String(id)}}));"
                          "const first = await fetchData(7);"
                          "const second = await "
                          "window.__quillmarkBridge.invoke('plugin:__bridge|fetch_channel_data',"
                          "  null, {headers: {'Quillmark-Channel-Id': '7'}});"
                          "const third = await fetchData(7);"
                          "return [first, Array.from(new Uint8Array(second)).join(','), "
                          "third].join(' | ');",
                      [&](std::string text) {
                          result = text;
                          app.exit(0);
                      });
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(result, "resolved: \"first\" | 1,2 | rejected: no data is queued for channel 7");
}

// Pins the boundary from both sides: a reply of 10240 characters arrives without JSON.parse and
// one of 10241 goes through it. The spy counts texts above 10000 characters, below the boundary,
// so it would have noticed the first reply too. The lengths 10232 and 10233 are the sizes less the
// 8 characters of the wrapper.
TEST(Bridge, LongRepliesOnTheChannelArriveThroughJsonParse) {
    std::string script = std::string(kInvoke) +
                         "const a = await invoke('plugin:probe|sized', {size: 10240});"
                         "const parsesAfterA = longParses;"
                         "const b = await invoke('plugin:probe|sized', {size: 10241});"
                         "return [a.a.length, parsesAfterA, b.a.length, longParses].join(' ');";
    EXPECT_EQ(run_in_page({window("main", "channel.html")}, "main", script), "10232 0 10233 1");
}

// Counts only warnings that mention the id, so an unrelated one does not disturb the result. An
// exception from runCallback would end the script before it returned a number.
TEST(Bridge, RunCallbackWithAnUnknownIdOnlyWarns) {
    std::string script =
        "window.__quillmarkBridge.runCallback(424242, 'x');"
        "return warnings.filter((w) => w.includes('424242')).length;";
    EXPECT_EQ(run_in_page({window("main", "probe.html")}, "main", script), "1");
}

// The path is plugin:app|name with its colon and bar percent-encoded. The page can read the status
// and text here, whereas a request with a wrong key makes fetch itself fail.
TEST(Bridge, AGetIsNotAllowed) {
    std::string script =
        "const r = await fetch('ipc://localhost/plugin%3Aapp%7Cname');"
        "return r.status + ' ' + await r.text();";
    EXPECT_EQ(run_in_page({window("main", "probe.html")}, "main", script),
              "405 only POST and OPTIONS are allowed");
}

// A body above the limit is refused without being taken whole; one at the limit's edge is read
// in steps and reaches the plugin.
TEST(Bridge, BodiesAboveTheLimitAreRefused) {
    // The first body is 67108865 bytes, one more than 64 MiB; the second is 3145728 bytes. Sending
    // the small one afterwards also shows that the refusal did not block later calls.
    std::string script =
        "const send = (size) => window.__quillmarkBridge.invoke('plugin:probe|echo', "
        "  new Uint8Array(size)).then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + "
        "e);"
        "return [await send(64 * 1024 * 1024 + 1), await send(3 * 1024 * 1024)].join(', ');";
    EXPECT_EQ(run_in_page({window("main", "probe.html")}, "main", script),
              "rejected the request body is larger than 64 MiB, resolved null");
}

// A remote page without the key sends a message nested a million levels deep, with the key
// before its payload and after it, and a body as deep to the bridge scheme: the program lives
// on, and the page's next call is answered as any call of the hosted page is.
TEST(Bridge, ARemotePageSendingDeepJsonIsAnsweredAfterwards) {
    // Each deep text is two million characters. The two posted messages give the page nothing to
    // await, so the only sign that they were survived is that the last call still gets its answer.
    // That answer is a refusal because the page is remote, and it differs from the plain "failed"
    // of the request with a wrong key.
    LoopbackServer server;
    std::string script =
        std::string(kInvoke) +
        "const deep = '['.repeat(1000000) + ']'.repeat(1000000);"
        "const head = '{\"cmd\":\"plugin:app|version\",\"callback\":1,\"error\":2,';"
        "window.ipc.postMessage(head + '\"__invokeKey\":\"wrong\",\"payload\":' + deep + '}');"
        "window.ipc.postMessage(head + '\"payload\":' + deep + ',\"__invokeKey\":\"wrong\"}');"
        "const post = await fetch('ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST',"
        "  body: deep, headers: {'Content-Type': 'application/json', 'Quillmark-Callback': '1',"
        "  'Quillmark-Error': '2', 'Quillmark-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'}})"
        "  .then(() => 'answered', () => 'failed');"
        "return post + ' ' + await settle(invoke('plugin:app|version'));";
    EXPECT_EQ(run_in_page({window("main", server.url())}, "main", script),
              "failed rejected: Command plugin:app|version not allowed by ACL");
}

// How late a timer of the UI thread's loop fires, at worst, while it runs: a loop that cannot
// take its events in time (a second launch asking the program, a signal) shows here.
class LoopLateness {
  public:
    static constexpr guint kPeriodMs = 10;
    LoopLateness() {
        m_last = std::chrono::steady_clock::now();
        m_source = g_timeout_add(
            kPeriodMs,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<LoopLateness*>(data);
                auto now = std::chrono::steady_clock::now();
                auto late = now - self->m_last - std::chrono::milliseconds(kPeriodMs);
                if (late > self->m_worst) self->m_worst = late;
                self->m_last = now;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    ~LoopLateness() { g_source_remove(m_source); }
    LoopLateness(const LoopLateness&) = delete;
    LoopLateness& operator=(const LoopLateness&) = delete;
    void restart() {
        m_last = std::chrono::steady_clock::now();
        m_worst = {};
    }
    std::chrono::milliseconds worst() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_worst);
    }

  private:
    guint m_source = 0;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_worst{};
};

// A hosted page sends four calls of 60 MB at once to a command it is refused, on either
// transport. Each is refused with the fixed text, and the UI thread's loop stays answering
// throughout: the refusal comes from the command and the sender, not from the body. (Parsing
// such a body and freeing what it became takes a fast machine's UI thread nearly two seconds.)
TEST_P(BridgeTransport, LargeCallsToARefusedCommandLeaveTheLoopAnswering) {
    const bool channel = GetParam().over_channel;
    LoopbackServer server;
    if (channel) server.add_header("Content-Security-Policy: connect-src 'none'");
    server.set_page("<!doctype html><title>hosted</title>");
    EngineRig rig(bridge_context({window("main", server.url())}));
    std::string script =
        std::string(kInvoke) +
        // 60 MB of JSON in thirty million numbers: the kind of body that costs a parser most.
        "const pad = new Array(30 * 1024 * 1024).fill(1);"
        "const calls = [];"
        "for (let i = 0; i < 4; i++)"
        "  calls.push(settle(invoke('plugin:opener|open_url', {url: 'https://a.example', pad})));"
        "const outcomes = await Promise.all(calls);"
        "return JSON.stringify([...new Set(outcomes)]) + ' ' + outcomes.length;";
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [&] { return web_view_of(*app.get_window("main")); };
    LoopLateness lateness;
    std::string result;
    std::chrono::milliseconds worst{};
    when([&] { return !webkit_web_view_is_loading(view()); },
         [&] {
             lateness.restart();
             evaluate(view(), script, [&](std::string text) {
                 result = std::move(text);
                 worst = lateness.worst();
                 app.exit(0);
             });
         },
         app);
    EXPECT_EQ(rig.run(90s), 0);
    EXPECT_EQ(result, "[\"rejected: Command plugin:opener|open_url not allowed by ACL\"] 4");
    // Far above what the engine itself takes of the loop for such calls (some tens of
    // milliseconds), also on a slow machine; well below what reading one took.
    EXPECT_LT(worst, 1000ms) << "the loop was late by " << worst.count() << " ms";
}

// Thousands of requests with a wrong key: each fails at once like a refused load, so nothing is
// held for them, and standard error gets at most one line a second.
TEST(Bridge, WrongInvokeKeysAreRefusedAtOnceAndReportedAtABoundedRate) {
    // Redirects the descriptor itself rather than a stream, so that output is caught whichever way
    // the process writes it. Until the descriptor is restored, nothing may leave the test early,
    // or later tests would write to this file as well; the checks therefore come after the
    // restore.
    char path[] = "/tmp/quillmark-stderr-XXXXXX";
    int capture = mkstemp(path);
    int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    std::string key;
    std::string script =
        "const send = () => fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST', "
        "body: '{}', headers: {"
        "  'Content-Type': 'application/json', 'Quillmark-Callback': '1', 'Quillmark-Error': '2',"
        "  'Quillmark-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'}}).then(() => 'answered', () => "
        "'failed');"
        "const outcomes = await Promise.all(Array.from({length: 3000}, send));"
        "const failed = outcomes.filter((o) => o === 'failed').length;"
        "const call = await window.__quillmarkBridge.invoke('plugin:app|name');"
        "return failed + ' ' + call;";
    // The time covers the whole run, including the start of the application, so the bound on the
    // number of lines is never tighter than one a second.
    auto started = std::chrono::steady_clock::now();
    std::string result = run_in_page({window("main", "probe.html")}, "main", script,
                                     [&](shell::AppHandle& app) { key = app.invoke_key(); });
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    // Text still buffered must be flushed while the descriptor points at the file, or it would end
    // up on the restored standard error.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);
    std::string written = read_file(path);
    std::remove(path);
    // The requests all fail, and the call that follows with the right key still gets the product's
    // name.
    EXPECT_EQ(result, "3000 " + std::string(product::kName));
    size_t lines = 0;
    // Counts occurrences of the phrase and not line ends, as other messages may share the file.
    for (size_t at = written.find("wrong invoke key"); at != std::string::npos;
         at = written.find("wrong invoke key", at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 1u) << written;
    // The seconds are truncated, hence the extra one: a run of 2.7 seconds counts as 2 and allows
    // 3 lines, written at about 0, 1 and 2 seconds.
    EXPECT_LE(lines, static_cast<size_t>(seconds) + 1) << written;
    ASSERT_EQ(key.size(), 20u);
    // A report of a wrong key must not print the right one either.
    EXPECT_EQ(written.find(key), std::string::npos);
}

}  // namespace
}  // namespace quillmark::testing
