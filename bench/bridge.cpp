// Page-bridge benchmark: invoke round trips from a page in the engine against a floor measured
// in the same page and run: fetch POSTs to a minimal scheme handler that answers the same JSON.
// Also the cost of one permission check.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/compiled_context.hpp"
#include "bridge/access.hpp"
#include "bridge/arguments.hpp"
#include "pages/page_store.hpp"
#include "shell/core/builder.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "support/compress.hpp"

using namespace quillmark;

namespace {

// The floor: answers every request at once with the JSON the invoke path returns.
void answer_floor(WebKitURISchemeRequest* request, gpointer) {
    // The inner quotes make the body a JSON string, which the page's check compares after
    // r.json(). The array is static because the stream reads it in place, without a copy; the size
    // leaves out the closing NUL.
    static const char kBody[] = "\"Quillmark\"";
    GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page fetches across origins and sends a JSON content type, which CORS does not allow by
    // default, so both the origin and the headers have to be permitted.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers, "Content-Type", "application/json");
    // The response takes ownership of the headers, which is why they are not released below with
    // the response and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Runs as the body of an async function, hence the bare await and return. It gives the times in
// milliseconds as JSON text, or the plain text "wrong answers", which main() cannot parse and so
// prints. One untimed sequential run of invoke and of floor warms both up first. N must agree with
// the 2000 written out in main().
constexpr const char* kMeasure = R"js(
const N = 2000;
const invoke = () => window.__quillmarkBridge.invoke('plugin:app|name');
const floor = () => fetch('floorbench://localhost/x', {method: 'POST', body: '{}',
    headers: {'Content-Type': 'application/json'}}).then((r) => r.json());
// The bridge scheme without the page script around it, to tell the two costs apart.
const raw = () => fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST', body: '{}',
    headers: {'Content-Type': 'application/json', 'Quillmark-Callback': '1', 'Quillmark-Error': '2',
              'Quillmark-Invoke-Key': '@@KEY@@'}}).then((r) => r.json());
async function sequential(call) {
  const start = performance.now();
  for (let i = 0; i < N; i++) await call();
  return performance.now() - start;
}
async function concurrent(call) {
  const start = performance.now();
  await Promise.all(Array.from({length: N}, call));
  return performance.now() - start;
}
if (await invoke() !== 'Quillmark' || await floor() !== 'Quillmark') return 'wrong answers';
await sequential(invoke); await sequential(floor);
const times = {invokeSequential: [], floorSequential: [], invokeConcurrent: [], floorConcurrent: [],
               rawSequential: []};
{ const b = window.__quillmarkBridge; let t = performance.now();
  for (let i = 0; i < N; i++) { const id = b.transformCallback(() => 0, true); b.unregisterCallback(id); }
  times.callbacks = performance.now() - t;
  t = performance.now();
  for (let i = 0; i < N; i++) { const h = new Headers({}); h.set('Content-Type', 'application/json'); h.set('A', '1'); h.set('B', '2'); h.set('C', 'x'); }
  times.headers = performance.now() - t; }
// Who goes first alternates from round to round: a run that follows a concurrent batch pays
// for that batch's garbage (about a seventh more time per call here), and always putting the
// same one first would bill it all to that one.
const contenders = [['invoke', invoke], ['floor', floor]];
for (let round = 0; round < 9; round++) {
  const order = round % 2 ? [contenders[1], contenders[0]] : contenders;
  for (const [name, call] of order) times[name + 'Sequential'].push(await sequential(call));
  times.rawSequential.push(await sequential(raw));
  (times.rawConcurrent = times.rawConcurrent || []).push(await concurrent(raw));
  for (const [name, call] of order) times[name + 'Concurrent'].push(await concurrent(call));
}
return JSON.stringify(times);
)js";

// Takes a copy because it sorts. Nine values give index 4, the fifth smallest; an even count gives
// the upper of the middle two. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times the same command for an origin that should be admitted and one that should be refused, so
// both outcomes of the decision are priced.
void check_access_cost() {
    config::CommandPermissions permissions = config::build_command_permissions();
    bridge::RequestOrigin local = bridge::RequestOrigin::local();
    bridge::RequestOrigin remote =
        bridge::RequestOrigin::remote(*parse_absolute_url("https://quillmark.app"));
    constexpr int kCalls = 1'000'000;
    for (auto [name, origin] :
         {std::pair{"admitted (local, main)", &local}, std::pair{"refused (remote)", &remote}}) {
        auto start = std::chrono::steady_clock::now();
        size_t admitted = 0;
        for (int i = 0; i < kCalls; ++i) {
            // Adds up grants, not calls: two grants a call would print 2000000 for the million
            // calls. The sum also keeps each result in use, and a refused origin should leave it
            // at 0.
            admitted +=
                bridge::decide(permissions, "plugin:opener|open_url", "main", "main", *origin)
                    .grants.size();
        }
        // The loop's whole time is shared over the calls, so 0.25 s for a million calls is 250 ns
        // each.
        double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count() /
            kCalls;
        std::printf("permission check + dispatch rules, %-22s %7.1f ns a call (%zu admitted)\n",
                    name, ns, admitted);
    }
}

}  // namespace

int main() {
    check_access_cost();

    // The context keeps a bare pointer to this store, so it is declared before the application and
    // outlives it.
    pages::PageStore store = pages::PageStore::from_streams(
        {{"/bench.html", testing::compress("<!doctype html><title>bench</title>")},
         {"/index.html", testing::compress("<p>")}});
    config::Context context = app::compiled_context("https://quillmark.app/");
    context.page_store = &store;
    config::WindowDefinition main;
    // No label is set here, so the lookup of "main" in measure relies on the definition's default
    // label.
    main.url = config::AppPath{"bench.html"};
    main.incognito = true;
    // Replaces the compiled-in windows, so the bench page is the one window defined at start-up.
    context.config.app.windows = {main};

    // Filled by the script's completion callback while the loop runs and read after run() returns;
    // the callback holds its address, so it must live that long.
    std::string result;
    auto measure = [&](shell::AppHandle app) {
        auto window = app.get_window("main");
        WebKitWebView* view = WEBKIT_WEB_VIEW(window->native_web_view());
        WebKitWebContext* web_context = webkit_web_view_get_context(view);
        // Registered on the context of the page's own view, and before the script starts, since
        // its first floor() call already needs the scheme.
        webkit_web_context_register_uri_scheme(web_context, "floorbench", answer_floor, nullptr,
                                               nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        // Marked secure so that a page from a secure origin may fetch from it without being
        // blocked as mixed content; the CORS mark below lets the cross-origin fetch through.
        webkit_security_manager_register_uri_scheme_as_secure(security, "floorbench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floorbench");
        // Lives on the heap because it is used long after measure has returned. The script's
        // completion callback deletes it; the timeout has no destroy function, since its source
        // goes away while the script is still running.
        struct Wait {
            WebKitWebView* view;
            std::string* result;
            shell::AppHandle app;
        };
        // Looks every 50 ms whether the page has loaded, from the UI loop, so waiting blocks
        // nothing.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50,
            [](gpointer data) -> gboolean {
                auto* wait = static_cast<Wait*>(data);
                if (webkit_web_view_is_loading(wait->view)) return G_SOURCE_CONTINUE;
                std::string script = kMeasure;
                // The raw calls go round the page script and so must carry this run's key
                // themselves. The 7 is the placeholder's length, and one occurrence is replaced;
                // if the placeholder were missing, replace would throw.
                script.replace(script.find("@@KEY@@"), 7, wait->app.invoke_key());
                // Returns at once; the callback runs when the script's promise settles, after all
                // rounds are done.
                webkit_web_view_call_async_javascript_function(
                    wait->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                    [](GObject* source, GAsyncResult* async, gpointer user_data) {
                        auto* waiting = static_cast<Wait*>(user_data);
                        GError* error = nullptr;
                        // A script that throws gives a null value and sets the error, so exactly
                        // one of the two is released below.
                        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                            WEBKIT_WEB_VIEW(source), async, &error);
                        if (value) {
                            char* text = jsc_value_to_string(value);
                            *waiting->result = text;
                            g_free(text);
                            g_object_unref(value);
                        } else {
                            *waiting->result = std::string("error: ") + error->message;
                            g_error_free(error);
                        }
                        // Ends the event loop, after a failed script too; otherwise run() would
                        // not return and nothing would be reported. The handle is a member of the
                        // object deleted next, so this comes first.
                        waiting->app.exit(0);
                        delete waiting;
                    },
                    wait);
                // Removes the timeout, so the measurement is started once.
                return G_SOURCE_REMOVE;
            },
            new Wait{view, &result, app}, nullptr);
    };
    auto built = shell::Builder(shell::gtk::make_backend())
                     .setup([&](shell::App& app) -> std::optional<std::string> {
                         measure(app.handle());
                         return std::nullopt;
                     })
                     .build(std::move(context));
    if (!built.app) {
        std::fprintf(stderr, "bridge bench: %s\n", built.error.c_str());
        return 1;
    }
    built.app->run();

    nlohmann::json times;
    try {
        // "wrong answers", an "error: " text and an empty result are all invalid JSON, so each
        // ends in the catch, which prints the text as it stands.
        times = nlohmann::json::parse(result);
    } catch (...) {
        std::fprintf(stderr, "bridge bench: %s\n", result.c_str());
        return 1;
    }
    std::printf(
        "bridge round trips from a page, 2000 calls a run, medians of 9 alternating runs\n");
    // The median, and the best run of each (noise only ever slows a run down).
    for (const char* mode : {"Sequential", "Concurrent"}) {
        // The key joins contender and mode, as in "invokeSequential", and must match the names the
        // script builds.
        auto invoke_times = times[std::string("invoke") + mode].get<std::vector<double>>();
        auto floor_times = times[std::string("floor") + mode].get<std::vector<double>>();
        // Times are in milliseconds: a median of 400 ms for 2000 calls is 5000 calls/s.
        double invoke_rate = 2000 / (median(invoke_times) / 1000),
               floor_rate = 2000 / (median(floor_times) / 1000);
        double best_invoke =
            2000 / (*std::min_element(invoke_times.begin(), invoke_times.end()) / 1000);
        double best_floor =
            2000 / (*std::min_element(floor_times.begin(), floor_times.end()) / 1000);
        // A ratio below 1 means invoke is slower than the floor: 4000 against 5000 calls/s gives
        // 0.80.
        std::printf(
            "%-11s invoke %8.0f calls/s   floor %8.0f calls/s   ratio %.2f   (best runs: ratio "
            "%.2f)\n",
            mode, invoke_rate, floor_rate, invoke_rate / floor_rate, best_invoke / best_floor);
    }
    // Unlike the other figures these are single totals, not medians: 5 ms for 2000 rounds is 2.5
    // µs each.
    std::printf("callbacks %.2f ms, headers %.2f ms for %d\n", times["callbacks"].get<double>(),
                times["headers"].get<double>(), 2000);
    // Set against the invoke rate this shows what the page script adds, and against the floor what
    // the bridge scheme itself costs. Its runs keep a fixed place in each round, after the
    // sequential pair, and do not alternate.
    double raw = median(times["rawSequential"].get<std::vector<double>>());
    std::printf("(the bridge scheme alone, without the page script: %.0f calls/s)\n",
                2000 / (raw / 1000));
    double raw_concurrent = median(times["rawConcurrent"].get<std::vector<double>>());
    std::printf("(the bridge scheme alone, concurrent: %.0f calls/s)\n",
                2000 / (raw_concurrent / 1000));
    return 0;
}
