#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/fake_shell.hpp"

// The routing of page requests through the shell's core, on a backend without a toolkit: what
// reaches a plugin, and what every other request is answered with.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;

// Gives the router one command for each way a call can end: answered at once, failed with a JSON
// value, failed with plain text, or answered later from another thread. Any other name is declined
// by returning false.
class ProbePlugin final : public shell::Plugin {
  public:
    // "later" answers once `dispatched` is ready, when given.
    explicit ProbePlugin(std::shared_future<void> dispatched)
        : m_dispatched(std::move(dispatched)) {}
    std::string_view name() const override { return "probe"; }
    bool invoke(shell::Invocation& call, const shell::Responder& respond) override {
        if (call.command == "echo") {
            // Sends the parsed arguments back, so a body of {"a":1} returns as the same JSON. The
            // dereference needs a call whose arguments arrived as JSON.
            respond(bridge::BridgeResponse::ok(*call.args.json()));
            return true;
        }
        if (call.command == "fails") throw bridge::CommandError(json{{"code", 7}});
        // The byte 0xFF cannot occur in UTF-8, so this text cannot go into a JSON answer as it is.
        // The routing table expects U+FFFD (EF BF BD) in its place.
        if (call.command == "throws") throw std::runtime_error("out of \xff order");
        if (call.command == "later") {
            // The invocation is the plugin's to keep: a worker answers from its own copy once
            // the dispatch that made it is long gone.
            std::thread([call = std::move(call), respond, dispatched = m_dispatched] {
                // A default-constructed future has no state to wait on, hence the check. The wait
                // is bounded so that a dispatch that never returns shows up as a failed test
                // rather than a stuck thread.
                if (dispatched.valid()) dispatched.wait_for(std::chrono::seconds(5));
                respond(bridge::BridgeResponse::ok(call.args.required<std::string>("text") + " " +
                                                   call.window_label));
                // Must have no effect: the test that uses this command expects exactly one answer.
                respond(bridge::BridgeResponse::ok("a second answer"));
            }).detach();
            // True means the command was taken, not that it has been answered; the worker still
            // holds the responder.
            return true;
        }
        return false;
    }

  private:
    // Shared rather than plain, so that each worker can take its own copy and need not reach back
    // into the plugin.
    std::shared_future<void> m_dispatched;
};

struct Answer {
    bool answered = false;
    bridge::SchemeResponse response;
    std::string status() const {
        // Needs a response that carries the header, because the lookup's result is dereferenced
        // directly. Check `answered` first: a default Answer has no headers.
        return *bridge::find_header(response.headers, "Quillmark-Response");
    }
};

// Builds the application on the fake backend with one window "main" and runs `drive` once the
// window exists; the loop ends when `drive`'s returned condition holds (or after 5 s).
void run_app(std::function<std::function<bool()>(shell::AppHandle&, FakeWindow&)> drive,
             std::shared_future<void> later_dispatched = {}) {
    FakeShell rig({local_window("main")});
    // "missing" is granted although the plugin lacks it, so its error comes from the plugin lookup
    // and not from the access check. "plugin:none|x" is left out, so there the access check
    // answers first.
    for (const char* command :
         {"plugin:probe|echo", "plugin:probe|fails", "plugin:probe|throws", "plugin:probe|later",
          "plugin:probe|missing", "plugin:app|default_window_icon", "plugin:image|size",
          "plugin:image|rgba", "plugin:resources|close"})
        rig.grant(command);
    rig.plugin(std::make_unique<ProbePlugin>(std::move(later_dispatched)));
    EXPECT_EQ(
        rig.run_until([&](shell::AppHandle& app) { return drive(app, fake_window(app, "main")); }),
        0);
}

// Every request that reaches a command, or is refused one, is answered with status 200: an
// error status would mean that it never got that far. What the body cannot change is answered
// before the body is read, with the same answer.
TEST(BridgeRouter, AnswersEveryKindOfPostAsThePageExpects) {
    struct Case {
        const char* name;
        std::string command;
        std::string origin;
        std::string response_status;  // the response-status header
        std::string body;
        bool body_read = true;
    };
    std::vector<Case> cases = {
        {"a plugin's answer", "plugin%3Aprobe%7Cecho", "quillmark://localhost", "ok", "{\"a\":1}"},
        {"a command error", "plugin%3Aprobe%7Cfails", "quillmark://localhost", "error",
         "{\"code\":7}"},
        {"another exception, its text repaired", "plugin%3Aprobe%7Cthrows", "quillmark://localhost",
         "error", "\"out of \xef\xbf\xbd order\""},
        {"an admitted command the plugin lacks", "plugin%3Aprobe%7Cmissing",
         "quillmark://localhost", "error", "\"Command missing not found\""},
        {"a plugin that does not exist", "plugin%3Anone%7Cx", "quillmark://localhost", "error",
         "\"Command plugin:none|x not allowed by ACL\"", false},
        {"a remote page", "plugin%3Aprobe%7Cecho", "https://elsewhere.example", "error",
         "\"Command plugin:probe|echo not allowed by ACL\"", false},
        {"an application command", "do_things", "quillmark://localhost", "error",
         "\"Command do_things not found\"", false},
        {"a granted plugin that is not registered", "plugin%3Atray%7Cset_title",
         "quillmark://localhost", "error", "\"Command set_title not found\"", false},
    };
    std::vector<Answer> answers(cases.size());
    run_app([&](shell::AppHandle& app, FakeWindow& window) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(post(window, bridge_post(c.command, app.invoke_key(), "{\"a\":1}", c.origin),
                           [&answers, i](bridge::SchemeResponse r) {
                               answers[i] = Answer{true, std::move(r)};
                           })
                          .kind,
                      c.body_read ? shell::BridgeAdmission::Kind::ReadBody
                                  : shell::BridgeAdmission::Kind::Answer)
                << c.name;
        }
        return [&] {
            return std::all_of(answers.begin(), answers.end(),
                               [](const Answer& a) { return a.answered; });
        };
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(answers[i].answered) << c.name;
        EXPECT_EQ(answers[i].response.status, 200) << c.name;
        EXPECT_EQ(answers[i].status(), c.response_status) << c.name;
        EXPECT_EQ(answers[i].response.body, c.body) << c.name;
    }
}

TEST(BridgeRouter, TurnsRequestsAwayBeforeTheirBody) {
    run_app([&](shell::AppHandle& app, FakeWindow& window) {
        using Kind = shell::BridgeAdmission::Kind;
        auto admit = [&](bridge::HttpRequest request) {
            return window.delegate->admit_bridge_request(request);
        };
        bridge::HttpRequest wrong_key =
            bridge_post("plugin%3Aprobe%7Cecho", "AAAAAAAAAAAAAAAAAAAA");
        EXPECT_EQ(admit(wrong_key).kind, Kind::Drop);
        bridge::HttpRequest huge = bridge_post("plugin%3Aprobe%7Cecho", app.invoke_key());
        huge.headers.emplace_back("Content-Length", std::to_string(bridge::kMaxPostBody + 1));
        auto refused = admit(huge);
        EXPECT_EQ(refused.kind, Kind::Answer);
        EXPECT_EQ(refused.answer.status, 413);
        bridge::HttpRequest options{"OPTIONS", "ipc://localhost/x", {}, {}};
        EXPECT_EQ(admit(options).kind, Kind::Answer);
        EXPECT_EQ(admit(options).answer.status, 200);
        bridge::HttpRequest get{"GET", "ipc://localhost/x", {}, {}};
        EXPECT_EQ(admit(get).answer.status, 405);
        bridge::HttpRequest no_origin = bridge_post("plugin%3Aprobe%7Cecho", app.invoke_key());
        std::erase_if(no_origin.headers, [](const auto& h) { return h.first == "Origin"; });
        EXPECT_EQ(admit(no_origin).answer.body, "missing Origin header");

        // A body above the limit is refused even when its length was not declared.
        bridge::HttpRequest oversized = bridge_post("plugin%3Aprobe%7Cecho", app.invoke_key());
        oversized.body.assign(bridge::kMaxPostBody + 1, ' ');
        int status = 0;
        post(window, oversized, [&](bridge::SchemeResponse r) { status = r.status; });
        EXPECT_EQ(status, 413);
        return [] { return true; };
    });
}

// Bodies too large to parse on the UI thread are parsed beside it and reach their command, or
// their refusal, as any other; what the start of a message decides is answered at once.
TEST(BridgeRouter, LargeCallsAreAnsweredAsSmallOnes) {
    const std::string large(2 * 1024 * 1024, 'x');
    Answer echoed;
    std::vector<std::string> scripts;
    run_app([&](shell::AppHandle& app, FakeWindow& window) {
        post(window,
             bridge_post("plugin%3Aprobe%7Cecho", app.invoke_key(), json{{"text", large}}.dump()),
             [&](bridge::SchemeResponse r) {
                 echoed = Answer{true, std::move(r)};
             });
        const std::string key = json(app.invoke_key()).dump();
        // The transport's order: refused from the head, before this returns.
        window.delegate->bridge_message(
            "quillmark://localhost/",
            R"({"__invokeKey":)" + key +
                R"(,"cmd":"plugin:window|close","callback":1,"error":2,"payload":")" + large +
                "\"}");
        EXPECT_EQ(window.scripts.size(), 1u);
        // One that the worker finds to carry a wrong key further on gets nothing: the worker takes
        // them in order, so the refusal after it shows that it was read.
        window.delegate->bridge_message("quillmark://localhost/",
                                        R"({"__invokeKey":)" + key + R"(,"payload":")" + large +
                                            R"(","cmd":"plugin:probe|echo","callback":5,"error":6,)"
                                            R"("__invokeKey":"wrong"})");
        // The payload first: the whole text is read, then refused the same way.
        window.delegate->bridge_message("quillmark://localhost/",
                                        R"({"__invokeKey":)" + key + R"(,"payload":")" + large +
                                            R"(","cmd":"plugin:window|close","callback":3,)"
                                            R"("error":4})");
        // The platform hands over the start of a text and the whole of it only when asked:
        // a head within the start is all a refusal takes; one beyond it, the whole text.
        const std::string refused = R"({"__invokeKey":)" + key +
                                    R"(,"cmd":"plugin:window|close","callback":7,"error":8,)"
                                    R"("payload":")" +
                                    large + "\"}";
        bool whole_taken = false;
        window.delegate->bridge_message("quillmark://localhost/",
                                        shell::ChannelText(refused.substr(0, 200), [&] {
                                            whole_taken = true;
                                            return refused;
                                        }));
        EXPECT_FALSE(whole_taken);
        window.delegate->bridge_message("quillmark://localhost/",
                                        shell::ChannelText(refused.substr(0, 40), [&] {
                                            whole_taken = true;
                                            return refused;
                                        }));
        EXPECT_TRUE(whole_taken);
        return [&] {
            scripts = window.scripts;
            return echoed.answered && scripts.size() == 4;
        };
    });
    ASSERT_TRUE(echoed.answered);
    EXPECT_EQ(echoed.status(), "ok");
    const std::string refusal = "Command plugin:window|close not allowed by ACL";
    ASSERT_EQ(scripts.size(), 4u);
    for (const std::string& script : scripts)
        EXPECT_NE(script.find(refusal), std::string::npos) << script.substr(0, 200);
    EXPECT_EQ(echoed.response.body, (json{{"text", large}}.dump()));
}

TEST(BridgeRouter, AnInvocationOutlivesItsDispatchAndIsAnsweredOnce) {
    std::vector<Answer> answers;
    std::thread::id answered_on;
    std::promise<void> dispatched;
    run_app(
        [&](shell::AppHandle& app, FakeWindow& window) {
            post(window,
                 bridge_post("plugin%3Aprobe%7Clater", app.invoke_key(), "{\"text\":\"hello\"}"),
                 [&](bridge::SchemeResponse r) {
                     answered_on = std::this_thread::get_id();
                     answers.push_back(Answer{true, std::move(r)});
                 });
            // The worker answers only now that the dispatch has returned.
            dispatched.set_value();
            return [&] { return !answers.empty(); };
        },
        dispatched.get_future().share());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].response.body, "\"hello main\"");
    EXPECT_EQ(answered_on, std::this_thread::get_id());
}

TEST(BridgeRouter, MessagesThatDoNotParseAreReportedInValidUtf8AndUnknownPagesAreIgnored) {
    run_app([&](shell::AppHandle& app, FakeWindow& window) {
        // The parser stops inside a two-byte character; its message quotes the lone first byte.
        window.delegate->bridge_message("quillmark://localhost/", "\xc3\xa9");
        EXPECT_EQ(window.scripts.size(), 1u);
        if (!window.scripts.empty()) {
            EXPECT_TRUE(window.scripts[0].starts_with("console.error(\"")) << window.scripts[0];
            // "console.error(" is 14 characters long and the closing parenthesis is one more, so
            // this cuts out just the quoted string. json::accept rejects invalid UTF-8, so it
            // fails if the lone byte 0xC3 was passed on unrepaired.
            EXPECT_TRUE(json::accept(window.scripts[0].substr(14, window.scripts[0].size() - 15)));
        }
        // A message whose page URL cannot be read is dropped, even a good one.
        json message = page_message("plugin:probe|echo", app.invoke_key(), {{"a", 1}});
        window.delegate->bridge_message("not a url", message.dump());
        window.delegate->bridge_message("", message.dump());
        EXPECT_EQ(window.scripts.size(), 1u);
        // The same message now gets its script, which shows that the page URL alone caused the two
        // silent drops above.
        window.delegate->bridge_message("quillmark://localhost/", message.dump());
        EXPECT_EQ(window.scripts.size(), 2u);
        return [] { return true; };
    });
}

// The default window icon reaches a page as an image resource of its web view, readable until
// the page closes it.
TEST(BridgeRouter, TheDefaultWindowIconIsAnImageResourceOfTheCaller) {
    std::vector<std::string> bodies;
    run_app([&](shell::AppHandle& app, FakeWindow& window) {
        auto call = [&](std::string command, std::string body) {
            std::string answer;
            post(window, bridge_post(command, app.invoke_key(), body),
                 [&](bridge::SchemeResponse r) { answer = r.body; });
            return answer;
        };
        std::string rid = call("plugin%3Aapp%7Cdefault_window_icon", "{}");
        bodies.push_back(call("plugin%3Aimage%7Csize", "{\"rid\":" + rid + "}"));
        bodies.push_back(
            std::to_string(call("plugin%3Aimage%7Crgba", "{\"rid\":" + rid + "}").size()));
        bodies.push_back(call("plugin%3Aresources%7Cclose", "{\"rid\":" + rid + "}"));
        bodies.push_back(call("plugin%3Aimage%7Csize", "{\"rid\":" + rid + "}"));
        bodies.push_back(call("plugin%3Aresources%7Cclose", "{\"rid\":" + rid + "}"));
        return [] { return true; };
    });
    EXPECT_EQ(bodies,
              (std::vector<std::string>{"{\"height\":32,\"width\":32}", "4096", "null",
                                        "\"resource not found\"", "\"resource not found\""}));
}

}  // namespace
}  // namespace quillmark::testing
