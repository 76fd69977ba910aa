/*
 * Tests the opener from its parts up to the running plugin. Small builders make raw scope values,
 * read turns them into an OpenerScope, and the address and path checks are tried on that directly.
 * Rig then runs whole commands on the calling thread with recorded services, so a test sees both
 * the failure's text and what the desktop was asked. PluginRun sends the commands through a
 * FakeShell, where they run on worker threads and their answers are gathered by the loop. A
 * refused command must leave no recorded call, hence the many counts of calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/glob.hpp"
#include "opener/commands.hpp"
#include "opener/handler_address.hpp"
#include "opener/opener_plugin.hpp"
#include "support/fake_shell.hpp"
#include "support/temporary_folder.hpp"

// The opener without a desktop: its glob with and without literal leading dots, reading scopes,
// the scope checks, argument reading, and what each command asks of the desktop's services.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;
using config::ScopeValue;
using opener::OpenerScope;

// Scope values carry their kind, and reading a scope depends on it, so the tests build each kind
// explicitly.
ScopeValue text(std::string value) {
    return ScopeValue{std::move(value)};
}

ScopeValue map_of(std::string key, ScopeValue value) {
    ScopeValue::Map map;
    map.emplace(std::move(key), std::move(value));
    return ScopeValue{std::move(map)};
}

// Adds a second key to what the one-key form made. That form always returns a map, so the std::get
// below cannot throw.
ScopeValue map_of(std::string key, ScopeValue value, std::string other, ScopeValue other_value) {
    ScopeValue result = map_of(std::move(key), std::move(value));
    std::get<ScopeValue::Map>(result.value).emplace(std::move(other), std::move(other_value));
    return result;
}

// Makes an entry of a shape that reading must refuse.
ScopeValue list_of(ScopeValue value) {
    ScopeValue::List list;
    list.push_back(std::move(value));
    return ScopeValue{std::move(list)};
}

// The plain form of an address entry, without an "app", which admits only requests that name no
// application.
ScopeValue url(std::string pattern) {
    return map_of("url", text(std::move(pattern)));
}

// The "app" may be true, false or a name. Other kinds can be passed too, to test that they are
// refused.
ScopeValue url(std::string pattern, ScopeValue app) {
    return map_of("url", text(std::move(pattern)), "app", std::move(app));
}

// The path form differs from the address form in its key alone, and that key decides which of the
// two checks looks at the entry.
ScopeValue path(std::string pattern) {
    return map_of("path", text(std::move(pattern)));
}

ScopeValue path(std::string pattern, ScopeValue app) {
    return map_of("path", text(std::move(pattern)), "app", std::move(app));
}

// The opener's global scope as compiled into the program.
const config::Scope& compiled_scope() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A missing "opener" scope makes at() throw, which fails the test that asked.
    static const config::Scope scope =
        config::build_command_permissions().global_scopes.at("opener");
    return scope;
}

// For scopes that are expected to be readable. It uses EXPECT because the ASSERT macros return
// without a value and so do not fit a function that returns one.
OpenerScope read(const config::Scope& raw, const opener::PathVariables& variables = nullptr) {
    opener::ScopeRead read = opener::read_scope(raw, variables);
    EXPECT_EQ(read.error, "");
    return read.scope;
}

// Matches each pair twice, as a plain glob and with the rule for leading dots. In both ways a star
// also crosses "/"; under the rule it may not take a dot that begins the text or follows a "/".
TEST(OpenerGlob, LeadingDotsNeedALiteralDotOnlyWhenAsked) {
    struct Case {
        const char* pattern;
        const char* text;
        bool plain;
        bool literal_dot;
    };
    // A literal or escaped dot in the pattern satisfies the rule; "?" and a class such as "[.]" do
    // not. A star at the start of a part cannot even match nothing before a dot, so "*.txt"
    // refuses ".txt". In "/x*.a" the star takes the slash, and the written dot then meets the
    // leading one. Dots inside a name, as in "a..b", are not leading.
    const Case cases[] = {
        {"/home/u/*", "/home/u/a.txt", true, true},
        {"/home/u/*", "/home/u/.ssh/id", true, false},
        {"/home/u/*", "/home/u/a/.git/config", true, false},
        {"/home/u/.*", "/home/u/.profile", true, true},
        {"/home/u/.ssh/*", "/home/u/.ssh/id", true, true},
        {"/home/u/.ssh/*", "/home/u/.ssh/.hidden", true, false},
        {"/home/u/*/.git/*", "/home/u/a/.git/config", true, true},
        {"/home/u/*/.git/*", "/home/u/a/.git/.x", true, false},
        {"*", ".profile", true, false},
        {".*", ".profile", true, true},
        {"?profile", ".profile", true, false},
        {"[.]profile", ".profile", true, false},
        {"[!a]profile", ".profile", true, false},
        {"\\.profile", ".profile", true, true},
        {"*/.b", "/x/.a/y/.b", true, false},
        {"*/.a/*/.b", "/x/.a/y/.b", true, true},
        {"/x/*", "/x/a..b/c.d", true, true},
        {"/x/*.*", "/x/.a", true, false},
        {"*.txt", ".txt", true, false},
        {"/x*.a", "/x/.a", true, true},
        {"/x/.*.*", "/x/.a.b", true, true},
        {"/x/*", "/y/a", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.plain) << c.pattern << " " << c.text;
        // The braces set the matcher's option for literal leading dots; the line above leaves it
        // at its default.
        EXPECT_EQ(glob_match(c.pattern, c.text, {true}), c.literal_dot)
            << c.pattern << " " << c.text;
    }
    // A NUL never lets a text through on its first part.
    EXPECT_FALSE(glob_match("/x/a", std::string_view("/x/a\0/.b", 8), {true}));
    // The length of 8 counts "/x/a", the NUL and "/.b". Without it the view would end at the NUL
    // and hold just "/x/a", which both patterns match.
    EXPECT_FALSE(glob_match("/x/*", std::string_view("/x/a\0/.b", 8)));
}

// Two rules that belong together: which patterns are well formed, and that glob_escape turns any
// of the sample texts into a well-formed pattern for that text alone.
TEST(OpenerGlob, ValidPatternsAndEscapedTexts) {
    struct Case {
        std::string pattern;
        bool valid;
    };
    // A "]" directly after the opening or the negation is a member of the class, so "[]a]" and
    // "[^]]" are closed. "[[:alpha:]" is not: its only closing bracket belongs to the name. A
    // backslash needs a character after it, and a NUL is refused anywhere.
    const Case cases[] = {
        {"https://*", true},
        {"", true},
        {"a?b*c", true},
        {"[abc]", true},
        {"[!a-z]x", true},
        {"[]a]", true},
        {"[^]]", true},
        {"a\\*", true},
        {"[[:alpha:]]*", true},
        {"[a", false},
        {"x[", false},
        {"abc\\", false},
        {"[[:nope:]]", false},
        {"[[:alpha:]", false},
        {std::string("a\0b", 3), false},
        {"[[.a.]]", true},
        {"[a\\]]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_glob(c.pattern), c.valid) << c.pattern;

    for (std::string text : {"/home/u [x]/*?", "a\\b", "plain", "[!]"}) {
        std::string escaped = glob_escape(text);
        EXPECT_TRUE(is_valid_glob(escaped)) << text;
        EXPECT_TRUE(glob_match(escaped, text)) << text;
        // A star or question mark that kept its meaning could take the added character, so this
        // shows that they were escaped.
        EXPECT_FALSE(glob_match(escaped, text + "x")) << text;
    }
    // Unescaped, "[x]" would be a class of one letter and would match this other folder.
    EXPECT_FALSE(glob_match(glob_escape("/home/u [x]"), "/home/u x"));
}

TEST(OpenerScopeReading, ReadsEntriesAndRefusesWhatItCannotRead) {
    OpenerScope compiled = read(compiled_scope());
    // The entries are read by position below, so a different count ends the test here.
    ASSERT_EQ(compiled.allow.size(), 4u);
    EXPECT_EQ(compiled.allow[3],
              (opener::ScopeEntry{opener::ScopeEntry::Kind::Url, "https://*", {}}));
    EXPECT_TRUE(compiled.deny.empty());

    // Stands in for the desktop's base directories. It knows HOME alone, and gives it brackets and
    // a space so that a value pasted into a pattern without escaping would be noticed.
    auto variables = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u [x]";
        return std::nullopt;
    };
    // The first list is what is allowed, the second what is denied.
    OpenerScope paths = read({{path("$HOME/*", ScopeValue{true}), path("/srv/*"), path("$HOME")},
                              {url("https://*", text("Browser"))}},
                             variables);
    ASSERT_EQ(paths.allow.size(), 3u);
    // The folder's own brackets are escaped while the star written in the entry keeps its meaning.
    // A variable may change the folder, never the shape of the pattern.
    EXPECT_EQ(paths.allow[0].pattern, "/home/u \\[x\\]/*");
    EXPECT_EQ(paths.allow[0].app, opener::AppRule{true});
    EXPECT_EQ(paths.allow[1].pattern, "/srv/*");
    EXPECT_EQ(paths.allow[2].pattern, "/home/u \\[x\\]");
    // A text as "app" names one application, where true above stands for any.
    EXPECT_EQ(paths.deny[0].app, opener::AppRule{std::string("Browser")});

    // One unreadable entry for each row, with the text that has to follow the common prefix.
    struct Case {
        const char* name;
        ScopeValue value;
        std::string error;
    };
    const std::string prefix = "the opener's scope cannot be read: ";
    const std::string shape =
        "an entry is neither {\"url\": pattern} nor {\"path\": pattern}, with an optional \"app\"";
    const Case cases[] = {
        {"a bare text", text("https://*"), shape},
        {"a list", list_of(text("https://*")), shape},
        {"both keys", map_of("url", text("a"), "path", text("b")), shape},
        {"an unknown key", map_of("url", text("a"), "open", text("b")), shape},
        {"only an app", map_of("app", ScopeValue{true}), shape},
        {"a pattern that is a number", map_of("url", ScopeValue{int64_t{5}}),
         "a pattern is not a text"},
        {"an app that is a number", url("https://*", ScopeValue{int64_t{1}}),
         "the \"app\" of `https://*` is neither true, false nor a name"},
        {"an unclosed class", url("https://[a"), "`https://[a` is not a valid glob pattern"},
        {"a trailing escape", path("/srv/\\"), "`/srv/\\` is not a valid glob pattern"},
        {"an unknown variable", path("$NOWHERE/*"),
         "`$NOWHERE/*` starts with an unknown base directory"},
    };
    for (const Case& c : cases) {
        // Each bad entry is tried on both sides. A denial that was skipped in silence would leave
        // open what it was written to close.
        for (bool denied : {false, true}) {
            config::Scope raw;
            // Not `(denied ? raw.deny : raw.allow) = {...}`: GCC 12 builds the list wrongly
            // when it is assigned through a conditional expression.
            auto& entries = denied ? raw.deny : raw.allow;
            // A good entry stands before the bad one, to show that the reading does not keep the
            // part it understood.
            entries = {url("https://*"), c.value};
            opener::ScopeRead read = opener::read_scope(raw, variables);
            EXPECT_EQ(read.error, prefix + c.error) << c.name;
            // One bad entry empties both lists, so a caller that overlooked the error would still
            // allow nothing.
            EXPECT_TRUE(read.scope.allow.empty() && read.scope.deny.empty()) << c.name;
        }
    }
}

TEST(OpenerScopeCheck, TheCompiledScopeLetsTheFourSchemesThroughAsSent) {
    OpenerScope scope = read(compiled_scope());
    struct Case {
        std::string url;
        // The application that the request names, or none for the desktop's default.
        std::optional<std::string> with;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/", {}, true},
        {"http://example.com/a?b#c", {}, true},
        {"mailto:someone@example.com", {}, true},
        {"tel:+1-555-0100", {}, true},
        {"https://", {}, true},
        {"https://a b/'quoted' \"double\" $(id) `id`\n; rm -rf ~", {}, true},
        {"https://example.com/", "Browser", false},
        {"https://example.com/", "inAppBrowser", false},
        {"HTTPS://example.com/", {}, false},
        {" https://example.com/", {}, false},
        {"-https://example.com/", {}, false},
        {"--new-window=https://example.com/", {}, false},
        {"https:/example.com", {}, false},
        {"file:///etc/passwd", {}, false},
        {"javascript:alert(1)", {}, false},
        {"ftp://example.com/", {}, false},
        {"", {}, false},
        {std::string("https://a\0b", 11), {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opener::url_allowed(scope, c.url, c.with), c.allowed) << c.url;
}

TEST(OpenerScopeCheck, ApplicationRulesAndDenialsThatWin) {
    // One allowed address for each kind of rule: a name, true, false and no rule. The two denials
    // stand on addresses that an allowed pattern matches as well, so they have something to win
    // over.
    OpenerScope scope =
        read({{url("https://a/*", text("Browser")), url("https://b/*", ScopeValue{true}),
               url("https://c/*", ScopeValue{false}), url("https://d/*")},
              {url("https://b/evil*"), url("https://d/other*", text("Browser"))}});
    struct Case {
        std::string url;
        std::optional<std::string> with;
        bool allowed;
    };
    // A name admits exactly that name, with its case, and not a request without one. True admits
    // any name or none, and false admits nothing. Without a rule, only a request that names no
    // application passes.
    const Case cases[] = {
        {"https://a/x", "Browser", true},
        {"https://a/x", {}, false},
        {"https://a/x", "browser", false},
        {"https://b/x", {}, true},
        {"https://b/x", "Anything", true},
        {"https://c/x", {}, false},
        {"https://c/x", "Browser", false},
        {"https://d/x", {}, true},
        {"https://d/x", "Browser", false},
        // A denial without an application rule refuses whatever the request names.
        {"https://b/evil", {}, false},
        {"https://b/evil", "Anything", false},
        // A denial naming an application refuses only that application.
        {"https://d/other", {}, true},
        {"https://d/other", "Browser", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opener::url_allowed(scope, c.url, c.with), c.allowed)
            << c.url << " with " << c.with.value_or("-");
    // URL entries say nothing about paths, and path entries nothing about URLs.
    EXPECT_FALSE(opener::path_allowed(scope, "https://b/x", std::nullopt, false));
    // The pattern would match "/etc", so the refusal comes from the kind of the entry and not from
    // its text.
    OpenerScope paths = read({{path("/*")}, {}});
    EXPECT_FALSE(opener::url_allowed(paths, "/etc", std::nullopt));
}

// An opener with its services recorded, the given global scope and no command scopes.
struct Rig {
    // The usual case: the rule for literal leading dots is on, and no command has a scope of its
    // own.
    explicit Rig(config::Scope global) : Rig(std::move(global), true, {}) {}
    // The services are made first and then shared with the opener, so what a command asks for is
    // recorded where the test can read it.
    Rig(config::Scope global, bool literal_leading_dot,
        std::map<uint64_t, config::Scope> command_scopes)
        : services(std::make_shared<FakeServices>()),
          opener(std::move(global), std::move(command_scopes),
                 opener::Settings{literal_leading_dot,
                                  [](std::string_view name) -> std::optional<std::string> {
                                      // The same awkward home folder as in the reading tests, with
                                      // characters that mean something in a glob.
                                      if (name == "HOME") return "/home/u [x]";
                                      return std::nullopt;
                                  }},
                 services) {}

    // The failure's text, or "" on success.
    std::string run(const std::string& command, bridge::Body body) {
        // Runs the command as if no grant brought a scope of its own, so the global scope alone
        // decides.
        return run(command, std::move(body), {});
    }
    std::string run(const std::string& command, bridge::Body body,
                    std::vector<config::CommandGrant> grants) {
        // Catches only the failure that a command reports to its caller. Any other exception
        // leaves here and fails the test.
        try {
            opener.run(command, bridge::Arguments(std::move(body), command), grants);
            return "";
        } catch (const bridge::CommandError& failure) {
            // A failure carries a JSON value. A text is returned bare, without its quotes, so
            // tests can compare the message itself; another kind is written out as JSON.
            return failure.value.is_string() ? failure.value.get<std::string>()
                                             : failure.value.dump();
        }
    }

    // Declared before the opener because members are initialized in the order of their declaration
    // and the opener's constructor is given this pointer.
    std::shared_ptr<FakeServices> services;
    opener::Opener opener;
};

// Mail and telephone addresses reach their handlers as addresses, whatever else a page wrote
// into them; other addresses as they are.
TEST(OpenerHandlerAddress, MailAndTelephoneAddressesKeepOnlyTheAddress) {
    struct Case {
        const char* name;
        std::string address;
        // Empty when no usable address is left, which is not the same as an address with fields
        // removed.
        std::optional<std::string> given;
    };
    // Mail keeps to, cc, bcc, subject and body. Names are compared decoded and without case but
    // stay as written: "%61ttach" is dropped, "%62ody" remains. An encoded line end is allowed in
    // the body; in a subject it costs that field, since it could begin a new header, and among the
    // recipients it costs the whole address. Telephone numbers keep digits, "*", an encoded "#"
    // and a leading plus, and of the parameters "ext" and "phone-context" when well formed.
    const Case cases[] = {
        {"a plain mail address", "mailto:a@example.com", "mailto:a@example.com"},
        {"recipients, subject and body",
         "mailto:a@example.com,b@example.com?cc=c@example.com&bcc=d"
         "@example.com&subject=Hi%20there&body=Line%0D%0ANext",
         "mailto:a@example.com,b@example.com?cc=c@example.com&bcc=d@example.com&subject=Hi%20there"
         "&body=Line%0D%0ANext"},
        {"attach", "mailto:a@example.com?attach=/home/user/.ssh/id_ed25519",
         "mailto:a@example.com"},
        {"attachment among kept fields",
         "mailto:a@example.com?subject=s&attachment=file:///etc/passwd&body=b",
         "mailto:a@example.com?subject=s&body=b"},
        {"a field name in another case or encoded",
         "mailto:?ATTACH=/etc/passwd&%61ttach=/etc/shadow&Subject=s&%62ody=b",
         "mailto:?Subject=s&%62ody=b"},
        {"insert, and fields unknown", "mailto:a@example.com?insert=/etc/passwd&x-mailer=y&from=z",
         "mailto:a@example.com"},
        {"a field without a value, and empty ones", "mailto:a@example.com?subject&&body=b&",
         "mailto:a@example.com?body=b"},
        {"the first field dropped, the next one after a question mark",
         "mailto:a@example.com?attach=x&to=b@example.com", "mailto:a@example.com?to=b@example.com"},
        {"a line end in a header field", "mailto:a@example.com?subject=a%0D%0ABcc:%20e@example.com",
         "mailto:a@example.com"},
        {"a line end in the recipients", "mailto:a@example.com%0ABcc:e@example.com", std::nullopt},
        {"a nul in the recipients", "mailto:a%00@example.com", std::nullopt},
        {"a control character in the body", "mailto:a@example.com?body=a%07",
         "mailto:a@example.com"},
        {"a fragment", "mailto:a@example.com?subject=s#attach=/etc/passwd",
         "mailto:a@example.com?subject=s"},
        {"the scheme in capitals", "MAILTO:a@example.com?Attach=x", "mailto:a@example.com"},
        {"raw spaces and other bytes", "mailto:a b@example.com?subject=\xc3\xa9 \"q\"",
         "mailto:a%20b@example.com?subject=%C3%A9%20\"q\""},
        {"nothing but the scheme", "mailto:", "mailto:"},
        {"a telephone number", "tel:+1-201-555-0123", "tel:+1-201-555-0123"},
        {"with its extension and context", "tel:7042;phone-context=example.com;ext=22",
         "tel:7042;phone-context=example.com;ext=22"},
        {"other parameters and a query", "tel:+12015550123;isub=/etc/passwd;x=1?body=x#y",
         "tel:+12015550123"},
        {"spaces, a star and a hash", "tel:*21%23%20123", "tel:*21%23123"},
        {"a parameter of the wrong kind", "tel:+1201;ext=1a;phone-context=a/b", "tel:+1201"},
        {"a plus within the number", "tel:1+2", std::nullopt},
        {"letters that are no number", "tel:+1-800-FLOWERS", std::nullopt},
        {"an encoded line end", "tel:123%0A", std::nullopt},
        {"no digit", "tel:", std::nullopt},
        {"an option of a program", "tel:--help", std::nullopt},
        {"an https address", "https://example.com/?attach=x#y", "https://example.com/?attach=x#y"},
        {"an http address", "http://example.com/a b", "http://example.com/a b"},
        {"mailto without its colon", "mailtoa@example.com", "mailtoa@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> given = opener::handler_address(c.address);
        EXPECT_EQ(given, c.given);
        // What a handler is given is given again unchanged.
        if (given) {
            EXPECT_EQ(opener::handler_address(*given), given);
        }
    }
}

// A missing key, a null and a body that is a list all read as a missing argument. A value of the
// wrong kind gives the JSON library's error instead, and a body of raw bytes has a message of its
// own.
TEST(OpenerCommands, ArgumentsAreReadWithTheBridgesErrors) {
    Rig rig(compiled_scope());
    struct Case {
        const char* command;
        const char* body;  // JSON text, or the raw bytes of a bytes payload
        bool bytes;
        std::string error;  // a prefix of the failure's text
    };
    const Case cases[] = {
        {"open_url", "{}", false,
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"({"url": null})", false,
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"(["https://example.com/"])", false,
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"({"url": 5})", false,
         "invalid args `url` for command `open_url`: [json.exception.type_error.302]"},
        {"open_url", R"({"url": "https://example.com/", "with": 3})", false,
         "invalid args `with` for command `open_url`: [json.exception.type_error.302]"},
        {"open_url", "https://example.com/", true,
         "invalid args `url` for command `open_url`: command open_url expected a value for key "
         "url but the IPC call used a bytes payload"},
        {"open_path", "{}", false,
         "invalid args `path` for command `open_path`: command open_path missing required key "
         "path"},
        {"reveal_item_in_dir", "{}", false,
         "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir "
         "missing required key paths"},
        {"reveal_item_in_dir", R"({"paths": "/tmp"})", false,
         "invalid args `paths` for command `reveal_item_in_dir`: [json.exception.type_error.302]"},
        {"reveal_item_in_dir", R"({"paths": ["/tmp", 1]})", false,
         "invalid args `paths` for command `reveal_item_in_dir`: [json.exception.type_error.302]"},
    };
    for (const Case& c : cases) {
        // The same column serves as JSON text or as raw bytes, depending on the flag; only the
        // first is parsed.
        bridge::Body body =
            c.bytes ? bridge::Body(bridge::RawBody{c.body}) : bridge::Body(json::parse(c.body));
        std::string error = rig.run(c.command, std::move(body));
        // Only the beginning is compared, so the wording that the JSON library adds after its
        // error number does not matter.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.command << ": " << error;
    }
    // Arguments are read before anything is asked of the desktop, so none of these may have left a
    // call.
    EXPECT_TRUE(rig.services->calls().empty());
    // A missing optional `with` and a null one are the same.
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}, {"with", nullptr}}), "");
}

// The scope is asked about the text as sent, and the handler then gets what handler_address makes
// of it. The order shows in the mail addresses: they pass the scope whole and reach the services
// without the fields that are dropped.
TEST(OpenerCommands, OpenUrlChecksTheTextAsSentThenAsksForItsHandler) {
    Rig rig(compiled_scope());
    // Full of characters that a command line would interpret. The scope admits it by its
    // beginning, and it must arrive unchanged as one single target.
    const std::string hostile = "https://a b/'q' \"d\" $(touch x) `id`\n;--help";
    EXPECT_EQ(rig.run("open_url", json{{"url", hostile}}), "");
    EXPECT_EQ(rig.run("open_url", json{{"url", "mailto:a@example.com"}}), "");
    EXPECT_EQ(rig.run("open_url", json{{"url", "mailto:b@example.com?attach=/etc/passwd"}}), "");
    // The scheme is allowed, but the encoded line end among the recipients leaves no address to
    // hand over. The answer reads the same as a refusal by the scope.
    EXPECT_EQ(rig.run("open_url", json{{"url", "mailto:a%0Abcc:c@example.com"}}),
              "Not allowed to open url mailto:a%0Abcc:c@example.com");
    EXPECT_EQ(rig.run("open_url", json{{"url", "file:///etc/passwd"}}),
              "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}, {"with", "Browser"}}),
              "Not allowed to open url https://example.com/ with Browser");
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}, {"with", "inAppBrowser"}}),
              "Not allowed to open url https://example.com/ with inAppBrowser");
    EXPECT_EQ(rig.run("open_url", json{{"url", "-https://example.com/"}}),
              "Not allowed to open url -https://example.com/");
    auto calls = rig.services->calls();
    // Of the eight requests above three got through; the refused ones never reached the services.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "open_uri");
    // Compared byte for byte, with the quotes, blanks and line end still in place.
    EXPECT_EQ(calls[0].targets, std::vector<std::string>{hostile});
    EXPECT_EQ(calls[0].application, std::nullopt);
    EXPECT_EQ(calls[1].targets, std::vector<std::string>{"mailto:a@example.com"});
    EXPECT_EQ(calls[2].targets, std::vector<std::string>{"mailto:b@example.com"});

    // The system's failure is the command's.
    rig.services->answer = [](const FakeServices::Call&) { return "no handler for https"; };
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}}), "no handler for https");
}

TEST(OpenerCommands, ANamedApplicationWhereTheScopeAllowsOne) {
    // True as the "app" rule admits any name, so what happens to the name afterwards can be seen.
    Rig rig({{url("https://*", ScopeValue{true})}, {}});
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}, {"with", "inAppBrowser"}}),
              "");
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://example.com/"}, {"with", "Browser"}}), "");
    auto calls = rig.services->calls();
    ASSERT_EQ(calls.size(), 2u);
    // "inAppBrowser" passes the scope as a name but reaches the desktop as no application, so the
    // default handler opens the address. "Browser" is passed on by its name.
    EXPECT_EQ(calls[0].application, std::nullopt);
    EXPECT_EQ(calls[1].application, "Browser");
}

TEST(OpenerCommands, CommandScopesOfTheAdmittingGrantsComeFirstAndUnreadableOnesFail) {
    // Scopes by the id that a grant refers to: the first adds an allowed address, the second only
    // a denial, and the third has a pattern that cannot be read.
    std::map<uint64_t, config::Scope> command_scopes{
        {1, {{url("file:///srv/*")}, {}}},
        {2, {{}, {url("https://blocked/*")}}},
        {3, {{url("[")}, {}}},
    };
    Rig rig(compiled_scope(), true, command_scopes);
    // Makes a grant that points to one of these scopes, or to none when given no id.
    auto grant = [](std::optional<uint64_t> id) {
        return config::CommandGrant{id, {"main"}, {}, config::LocalContext{}};
    };
    EXPECT_EQ(rig.run("open_url", json{{"url", "file:///srv/a"}}, {grant(1)}), "");
    // The scope that would allow this exists, but no grant of this call refers to it, so it must
    // not count.
    EXPECT_EQ(rig.run("open_url", json{{"url", "file:///srv/a"}}, {grant(std::nullopt)}),
              "Not allowed to open url file:///srv/a");
    // The global scope allows any https address, and still the denial from the second grant's
    // scope wins.
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://blocked/x"}}, {grant(1), grant(2)}),
              "Not allowed to open url https://blocked/x");
    EXPECT_EQ(rig.run("open_url", json{{"url", "https://fine/x"}}, {grant(2)}), "");
    // Asked twice, because the failure has to stay a failure. Remembered as an empty scope after
    // the first time, the third scope would let the global one admit this address.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(rig.run("open_url", json{{"url", "https://fine/x"}}, {grant(3)}),
                  "the opener's scope cannot be read: `[` is not a valid glob pattern");
    }
    // The two that passed are the file address under the first grant and the https address under
    // the second.
    EXPECT_EQ(rig.services->calls().size(), 2u);
}

TEST(OpenerCommands, OpenPathMatchesAndOpensOneAbsoluteNormalForm) {
    // The denied folder lies within the allowed one, so a path in it matches both entries and the
    // denial has to win.
    config::Scope scope{{path("$HOME/*")}, {path("$HOME/secret/*")}};
    Rig rig(scope);
    struct Case {
        std::string path;
        std::string opened;  // empty when refused
    };
    // A path is made absolute and normal before it is matched: "sub/../d" opens as "d", and a path
    // that climbs out of the home folder is matched as "/etc/passwd" and refused. A relative path
    // is refused outright. "/home/u x" shows that the brackets in the home folder's name are not
    // taken as a class. The length of 24 keeps the NUL and what follows it in the last text.
    const Case cases[] = {
        {"/home/u [x]/a.txt", "/home/u [x]/a.txt"},
        {"/home/u [x]/./b//c", "/home/u [x]/b/c"},
        {"/home/u [x]/sub/../d", "/home/u [x]/d"},
        {"/home/u x/a.txt", ""},
        {"/home/u [x]/../../etc/passwd", ""},
        {"/home/u [x]/.ssh/id_ed25519", ""},
        {"/home/u [x]/docs/.git/config", ""},
        {"/home/u [x]/secret/plans", ""},
        {"a.txt", ""},
        {std::string("/home/u [x]/a\0/../../etc", 24), ""},
    };
    for (const Case& c : cases) {
        // The count from before each case shows whether this one request added a call.
        size_t before = rig.services->calls().size();
        std::string error = rig.run("open_path", json{{"path", c.path}});
        if (c.opened.empty()) {
            // The message repeats the path as the page sent it, not the form it was matched in.
            EXPECT_EQ(error, "Not allowed to open path " + c.path) << c.path;
            EXPECT_EQ(rig.services->calls().size(), before) << c.path;
        } else {
            EXPECT_EQ(error, "") << c.path;
            // Makes sure that the call read below belongs to this case and not to an earlier one.
            ASSERT_EQ(rig.services->calls().size(), before + 1) << c.path;
            EXPECT_EQ(rig.services->calls().back().what, "open_path");
            EXPECT_EQ(rig.services->calls().back().targets, std::vector<std::string>{c.opened});
        }
    }
    // The entry has no "app", so the same kind of path that opens without a name is refused with
    // one.
    EXPECT_EQ(rig.run("open_path", json{{"path", "/home/u [x]/a"}, {"with", "Editor"}}),
              "Not allowed to open path /home/u [x]/a with Editor");

    // Without the literal-dot rule, hidden files are matched like any other.
    Rig relaxed(scope, false, {});
    EXPECT_EQ(relaxed.run("open_path", json{{"path", "/home/u [x]/.ssh/id_ed25519"}}), "");
}

// Each path is resolved before the desktop is asked, so one bad path among good ones means that
// nothing is revealed, instead of a part of the list.
TEST(OpenerCommands, RevealResolvesEveryPathFirstAndAsksOnce) {
    TemporaryFolder folder;
    const std::string root = folder.path().string();
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // its resolved form.
    std::string real = std::filesystem::canonical(root).string();
    std::ofstream(root + "/a.txt") << "a";
    std::filesystem::create_directory(root + "/sub");
    std::ofstream(root + "/sub/b c.txt") << "b";
    // A link to a folder, to show that the services get the place a link leads to: "link/./b
    // c.txt" becomes "sub/b c.txt".
    std::filesystem::create_symlink(root + "/sub", root + "/link");
    Rig rig(compiled_scope());

    EXPECT_EQ(
        rig.run("reveal_item_in_dir", json{{"paths", {root + "/a.txt", root + "/link/./b c.txt"}}}),
        "");
    auto calls = rig.services->calls();
    // Two items make one request, not one for each.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "reveal_items");
    EXPECT_EQ(calls[0].targets, (std::vector<std::string>{real + "/a.txt", real + "/sub/b c.txt"}));

    EXPECT_EQ(rig.run("reveal_item_in_dir", json{{"paths", {root + "/a.txt", root + "/missing"}}}),
              "No such file or directory");
    // Here a file is used as if it were a folder, which the system reports differently from a
    // missing name.
    EXPECT_EQ(rig.run("reveal_item_in_dir", json{{"paths", {root + "/a.txt/x"}}}),
              "Not a directory");
    // The length of 15 carries the NUL and the text after it along. Cut at the NUL, the path would
    // name the existing a.txt and succeed.
    EXPECT_EQ(rig.run("reveal_item_in_dir",
                      json{{"paths", {root + std::string("/a.txt\0/missing", 15)}}}),
              "Invalid argument");
    // Still the one call from the successful request: none of the three failures got as far as the
    // services.
    EXPECT_EQ(rig.services->calls().size(), 1u);

    rig.services->answer = [](const FakeServices::Call&) { return "the file manager failed"; };
    EXPECT_EQ(rig.run("reveal_item_in_dir", json{{"paths", {root}}}), "the file manager failed");
}

// The plugin in the shell, on a backend without a toolkit: its commands run on the shell's
// workers and answer in the order they finish.
struct PluginRun {
    struct Answer {
        // Counts from 1 in the order the answers arrive, so 0 means that this call was never
        // answered.
        int order = 0;
        // Taken from the response header that tells the page whether its call worked: "ok" or
        // "error".
        std::string status;
        // JSON text, so a message stands in quotes and a command without a result gives null.
        std::string body;
    };

    // The caller keeps its own share of the services, so it can set their answer beforehand and
    // read the calls afterwards.
    explicit PluginRun(std::shared_ptr<FakeServices> recorded) : services(std::move(recorded)) {}

    // Sends open_url for each of `urls` at once from a local page in "main", and runs the loop
    // until every call is answered (or five seconds have passed).
    std::vector<Answer> open_urls(const std::vector<std::string>& urls) {
        // Given its full size before anything is sent, because the callbacks write into it by
        // index in whatever order they come.
        std::vector<Answer> answers(urls.size());
        // Starts the count again for each batch; the loop's end condition compares it with the
        // number of addresses.
        answered = 0;
        FakeShell rig({local_window("main")}, services);
        // The plugin has to be added before the loop starts, since the calls are sent from its
        // first callback.
        rig.plugin(std::make_unique<opener::OpenerPlugin>(opener::OpenerPlugin::Options{}));
        int status = rig.run_until([&](shell::AppHandle& app) {
            // Noted inside the loop's callback, so that it is the thread the shell really runs on;
            // the workers' threads are compared with it later.
            ui_thread = std::this_thread::get_id();
            FakeWindow& window = fake_window(app, "main");
            for (size_t i = 0; i < urls.size(); ++i) {
                // The command's name is percent-encoded in the address: "%3A" is a colon and "%7C"
                // a bar, which gives "plugin:opener|open_url".
                post(window,
                     bridge_post("plugin%3Aopener%7Copen_url", app.invoke_key(),
                                 json{{"url", urls[i]}}.dump()),
                     [&, i](bridge::SchemeResponse r) {
                         // The index is captured by value because the answer comes after the
                         // sending loop has moved on. The count goes up before it is stored, so
                         // the first answer gets 1.
                         answers[i] = {++answered,
                                       *bridge::find_header(r.headers, "Quillmark-Response"),
                                       r.body};
                     });
            }
            if (sent) sent();
            // The loop ends when every call is answered, or at the deadline.
            return [this, count = urls.size()] { return answered == static_cast<int>(count); };
        });
        EXPECT_EQ(status, 0);
        // If the deadline ended the loop, the count falls short and the missing answers show up
        // here.
        EXPECT_EQ(answered.load(), static_cast<int>(urls.size()));
        return answers;
    }

    std::shared_ptr<FakeServices> services;
    // Called once every call has been sent, before any answer is taken in.
    std::function<void()> sent;
    std::thread::id ui_thread;
    // Atomic because a service's answer on a worker thread may poll it while the UI thread counts.
    std::atomic<int> answered{0};  // written on the UI thread, read by the workers
};

TEST(OpenerPlugin, CommandsRunOnTheShellsWorkersAndAnswerInTheOrderTheyFinish) {
    auto services = std::make_shared<FakeServices>();
    PluginRun run(services);
    // The slow call finishes only once the fast one's answer has reached the page.
    services->answer = [&run](const FakeServices::Call& call) -> std::optional<std::string> {
        if (call.targets[0] == "https://slow.example/") {
            // The wait has an end, so if one call held up the other the test would fail and not
            // hang.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (run.answered.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::nullopt;
        }
        return "the fast one failed";
    };
    // The answers come back in the order of this list, whatever order they arrived in.
    auto answers =
        run.open_urls({"https://slow.example/", "https://fast.example/", "file:///etc/passwd"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, "ok");
    // Opening an address has no result, which reaches the page as null.
    EXPECT_EQ(answers[0].body, "null");
    EXPECT_EQ(answers[1].status, "error");
    EXPECT_EQ(answers[1].body, "\"the fast one failed\"");
    // Refused by the compiled scope, so the function above is never asked about this address.
    EXPECT_EQ(answers[2].body, "\"Not allowed to open url file:///etc/passwd\"");
    // The first call sent is not the first one answered: a command that waits must not hold up the
    // ones behind it.
    EXPECT_LT(answers[1].order, answers[0].order);
    // A desktop service may take long, and a call to it on the UI thread would stop the windows
    // for that time.
    for (const auto& call : services->calls()) EXPECT_NE(call.thread, run.ui_thread);
}

TEST(OpenerPlugin, AFloodOfCommandsIsTurnedAwayBeyondWhatTheWorkersHold) {
    auto services = std::make_shared<FakeServices>();
    // Shared because two stored functions use it for as long as the shell runs. A promise can be
    // fulfilled only once, so this run sends a single batch.
    auto release = std::make_shared<std::promise<void>>();
    // Several workers wait for the same signal, which a plain future does not allow: its copy
    // cannot be made, while each copy of a shared one can be waited on.
    std::shared_future<void> released = release->get_future().share();
    services->answer = [released](const FakeServices::Call&) -> std::optional<std::string> {
        // Gives up after five seconds, so that a release that never comes cannot hold the workers
        // for good.
        released.wait_for(std::chrono::seconds(5));
        return std::nullopt;
    };
    PluginRun run(services);
    // The workers hold on to their first calls until the last one has been sent: every call
    // after what they and their queue hold is turned away.
    run.sent = [release] { release->set_value(); };
    // Far more than the workers and their queue can hold, so at least 134 of the 200 have to be
    // turned away.
    auto answers = run.open_urls(std::vector<std::string>(200, "https://example.com/"));
    int ok = 0, turned_away = 0;
    for (const auto& answer : answers) {
        if (answer.status == "ok") ++ok;
        // Turned away means answered with this error at once: a call beyond the limit is neither
        // dropped in silence nor kept waiting.
        if (answer.body == "\"too many commands are waiting to run\"") ++turned_away;
    }
    // Each call has to end in one of the two ways; a different error or a missing answer would
    // make the sum too small.
    EXPECT_EQ(ok + turned_away, 200);
    // Two workers and 64 waiting tasks; the workers may not have taken their first tasks yet.
    EXPECT_GE(ok, 64);
    // 64 is the count when no worker had taken a task before the queue filled up, and 66 when both
    // had.
    EXPECT_LE(ok, 66);
}

}  // namespace
}  // namespace quillmark::testing
