/*
 * Checks how a page's call is read and how its answer is written, using plain values with no
 * window or event loop. A call arrives either as an HTTP-like POST or as the JSON text of a
 * message channel, and both parsers yield either a request or an error text. The channel's parsers
 * can also be handed a key check, which lets them stop at a wrong invoke key before the payload
 * costs anything. Answers go the other way, into a scheme response with headers or into a script
 * that runs one of the page's two callbacks. The tests share no state beyond the small builders at
 * the top, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "bridge/invoke_key.hpp"
#include "bridge/json_reader.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "bridge/scripts.hpp"

namespace quillmark::bridge {
namespace {

// The path of the default URL is percent-encoded: %3A is a colon and %7C a bar, so the command it
// names is `plugin:app|name`. A test that cares about decoding passes its own URL.
HttpRequest post(Headers headers, std::string body = "",
                 std::string url = "ipc://localhost/plugin%3Aapp%7Cname") {
    return HttpRequest{"POST", std::move(url), std::move(headers), std::move(body)};
}

// The two ids differ, 12 and 13, so that a parser that mixed up the callback and the error id
// would fail the test.
Headers good_headers(std::string content_type = "application/json") {
    return {{"Content-Type", content_type},
            {"Quillmark-Callback", "12"},
            {"Quillmark-Error", "13"},
            {"Quillmark-Invoke-Key", "key"},
            {"Origin", "quillmark://localhost"}};
}

// Works on its own copy and removes each header whose name is exactly `name`. The comparison is
// case-sensitive, so the name must be spelled as in good_headers.
Headers without(Headers headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    return headers;
}

// Replaces rather than adds: the old header is removed first, so the new value is the only one
// under that name and a parser cannot pick up the good one. It ends up last in the list.
Headers with(Headers headers, std::string name, std::string value) {
    // `name` is only viewed here and moved from on the next line; the other order would search for
    // a moved-from string.
    headers = without(std::move(headers), name);
    headers.emplace_back(std::move(name), std::move(value));
    return headers;
}

TEST(ParsePost, ReadsAGoodRequest) {
    ParsedPost parsed = parse_post(post(good_headers(), R"({"a": 1})"));
    // ASSERT rather than EXPECT, because the lines below dereference the request; on failure the
    // parser's own text is printed.
    ASSERT_TRUE(parsed.request) << parsed.error;
    EXPECT_EQ(parsed.request->cmd, "plugin:app|name");
    EXPECT_EQ(parsed.request->callback, 12u);
    EXPECT_EQ(parsed.request->error, 13u);
    EXPECT_EQ(parsed.request->invoke_key, "key");
    EXPECT_EQ(parsed.request->url.to_string(), "quillmark://localhost");
    EXPECT_EQ(std::get<nlohmann::json>(parsed.request->body), nlohmann::json({{"a", 1}}));
}

// Most cases spoil one thing in an otherwise good request, so the error can only come from that
// one. The ids are tried at the edges of 32 bits: 4294967295 parses, while 4294967296 and -1 are
// refused with the same text as an empty value. A header that is absent, one with unreadable
// characters and one that is no number each have their own message.
TEST(ParsePost, GivesTheTextOfTheFirstFailure) {
    struct Case {
        const char* name;
        HttpRequest request;
        const char* error;  // empty: the request parses
    } cases[] = {
        {"no Origin", post(without(good_headers(), "Origin")), "missing Origin header"},
        {"Origin not a URL", post(with(good_headers(), "Origin", "not a url")),
         "Origin header is not a valid URL"},
        {"Origin unreadable", post(with(good_headers(), "Origin", "https://x\x01")),
         "Origin header value must be a string"},
        {"no key", post(without(good_headers(), "Quillmark-Invoke-Key")),
         "missing Quillmark-Invoke-Key header"},
        {"key unreadable", post(with(good_headers(), "Quillmark-Invoke-Key", "k\xC3\xA9y")),
         "Quillmark-Invoke-Key header value must be a string"},
        {"no callback", post(without(good_headers(), "Quillmark-Callback")),
         "missing Quillmark-Callback header"},
        {"callback +12", post(with(good_headers(), "Quillmark-Callback", "+12")), ""},
        {"callback max", post(with(good_headers(), "Quillmark-Callback", "4294967295")), ""},
        {"callback -1", post(with(good_headers(), "Quillmark-Callback", "-1")),
         "Quillmark-Callback header value must be a numeric string (the callback id)"},
        {"callback 2^32", post(with(good_headers(), "Quillmark-Callback", "4294967296")),
         "Quillmark-Callback header value must be a numeric string (the callback id)"},
        {"callback empty", post(with(good_headers(), "Quillmark-Callback", "")),
         "Quillmark-Callback header value must be a numeric string (the callback id)"},
        {"callback unreadable", post(with(good_headers(), "Quillmark-Callback", "1\x7F")),
         "Quillmark-Callback header value must be a string"},
        {"no error id", post(without(good_headers(), "Quillmark-Error")),
         "missing Quillmark-Error header"},
        {"error id 1.5", post(with(good_headers(), "Quillmark-Error", "1.5")),
         "Quillmark-Error header value must be a numeric string (the error id)"},
        {"text/plain", post(good_headers("text/plain"), "hi"),
         "content type text/plain is not implemented"},
        {"bad media type", post(good_headers("json")), "unknown content type"},
        {"media type with parameters", post(good_headers("Application/JSON; charset=utf-8"), "[1]"),
         ""},
        {"no content type is bytes", post(without(good_headers(), "Content-Type"), "raw"), ""},
        {"bad JSON", post(good_headers(), "{"), "[json.exception.parse_error.101]"},
        {"empty JSON body", post(good_headers(), ""), ""},
        // Checked in order: a request missing everything reports its content type first.
        {"order", post({{"Content-Type", "nope"}}), "unknown content type"},
    };
    for (const auto& c : cases) {
        ParsedPost parsed = parse_post(c.request);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(parsed.request) << c.name << ": " << parsed.error;
        } else {
            EXPECT_FALSE(parsed.request) << c.name;
            // rfind with position 0 matches only at the start, so this is a prefix test. The JSON
            // library's errors go on after their id with details that the table leaves out.
            EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << c.name << ": " << parsed.error;
        }
    }
    // An empty body under a JSON content type counts as an empty object, not as a parse error or
    // null.
    EXPECT_EQ(std::get<nlohmann::json>(parse_post(post(good_headers(), "")).request->body),
              nlohmann::json::object());
    // Without a content type the body is kept as bytes and not parsed, so the variant holds a
    // RawBody; std::get throws if it holds the other alternative.
    EXPECT_EQ(std::get<RawBody>(
                  parse_post(post(without(good_headers(), "Content-Type"), "raw")).request->body)
                  .bytes,
              "raw");
    // The table shows only that a leading plus is accepted; this shows that it does not change the
    // number.
    EXPECT_EQ(parse_post(post(with(good_headers(), "Quillmark-Callback", "+12"))).request->callback,
              12u);
    // The command is the percent-decoded path, with invalid UTF-8 replaced.
    EXPECT_EQ(parse_post(post(good_headers(), "", "ipc://localhost/a%20b%FF")).request->cmd,
              "a b\xEF\xBF\xBD");
}

// The channel carries no HTTP headers, so the request's URL is the page URL passed in, and its
// headers are those under `options.headers` in the text.
TEST(ParseMessage, ReadsTheChannelsText) {
    Url page = *parse_absolute_url("https://quillmark.app/x");
    ParsedPost parsed = parse_message(
        R"({"cmd":"plugin:app|name","callback":1,"error":2,"options":{"headers":{"X-A":"b"}},"payload":{"k":true},"__invokeKey":"key"})",
        page);
    ASSERT_TRUE(parsed.request) << parsed.error;
    EXPECT_EQ(parsed.request->cmd, "plugin:app|name");
    EXPECT_EQ(parsed.request->url, page);
    EXPECT_EQ(parsed.request->headers, (Headers{{"X-A", "b"}}));
    EXPECT_EQ(std::get<nlohmann::json>(parsed.request->body), nlohmann::json({{"k", true}}));
    // In turn: no text, no JSON, an array in place of an object, a command that is a number, a
    // negative id and an absent key. Each must leave the request empty and say why.
    for (const char* bad :
         {"", "nonsense", "[]", R"({"cmd":1,"callback":1,"error":2,"__invokeKey":"k"})",
          R"({"cmd":"c","callback":-1,"error":2,"__invokeKey":"k"})",
          R"({"cmd":"c","callback":1,"error":2})"}) {
        ParsedPost failed = parse_message(bad, page);
        EXPECT_FALSE(failed.request) << bad;
        EXPECT_FALSE(failed.error.empty()) << bad;
    }
}

// Wraps `inner` in `depth` arrays: nested(2) is `[[0]]`. Levels inside `inner` come on top of
// `depth`.
std::string nested(size_t depth, std::string_view inner = "0") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// A page decides how deep its JSON goes: deep enough texts are refused before any part of the
// program walks them with the call stack, up to the million levels a page can send.
TEST(ReadJson, BoundsTheNesting) {
    // The limit itself is still read and one level more is not. The case with the objects puts two
    // of them inside 256 + 256 arrays, 514 levels against a limit of 512, so objects must count as
    // arrays do. The unclosed texts are refused as malformed as well.
    struct Case {
        std::string text;
        bool read;
    } cases[] = {
        {nested(kMaxJsonDepth), true},
        {nested(kMaxJsonDepth + 1), false},
        {std::string(kMaxJsonDepth / 2, '[') + nested(kMaxJsonDepth / 2, R"({"a":{}})") +
             std::string(kMaxJsonDepth / 2, ']'),
         false},
        {nested(10'000), false},
        {nested(1'000'000), false},
        {std::string(1'000'000, '['), false},  // never closed
        {std::string(1'000'000, '{'), false},  // not even a key
    };
    for (const Case& c : cases) {
        JsonRead read = read_json(c.text);
        EXPECT_EQ(read.outcome == JsonRead::Outcome::Read, c.read) << c.text.size();
        if (!c.read) {
            EXPECT_EQ(read.outcome, JsonRead::Outcome::Malformed);
            EXPECT_FALSE(read.error.empty());
            // The texts run to two million characters, so this bound shows that the error does not
            // carry the input along.
            EXPECT_LE(read.error.size(), 512u);
        }
    }
    EXPECT_EQ(read_json(nested(kMaxJsonDepth + 1)).error, "JSON nested deeper than 512 levels");
    // What is read is the value the parser gives, member order, repeated names and all.
    const std::string text = R"({"b":[1,-2,3.5,"x",null,true,{}],"a":{"c":[]},"b2":1,"b2":2})";
    // Comparing with the library's own parse settles the repeated `b2` too: whichever value the
    // library keeps must be kept here.
    EXPECT_EQ(read_json(text).value, nlohmann::json::parse(text));
}

// An error quotes where the parser stopped, never the whole of a page's text.
TEST(ReadJson, QuotesAShortExcerpt) {
    // Ten million letters, then a two-byte character and `bcd`, with no closing quote: the parser
    // stops at the very end, so a useful excerpt has to come from the tail.
    std::string unterminated = "\"" + std::string(10'000'000, 'a') +
                               "\xC3\xA9"
                               "bcd";
    JsonRead read = read_json(unterminated);
    EXPECT_EQ(read.outcome, JsonRead::Outcome::Malformed);
    EXPECT_LT(read.error.size(), 300u) << read.error.substr(0, 300);
    EXPECT_NE(read.error.find("missing closing quote"), std::string::npos) << read.error;
    // The two-byte character must survive whole next to the cut; half of it would make the error
    // invalid UTF-8.
    EXPECT_NE(read.error.find("\xC3\xA9"
                              "bcd'"),
              std::string::npos)
        << read.error;
    // A short quote stays whole.
    EXPECT_NE(read_json("[1,x]").error.find("last read: '1,x'"), std::string::npos)
        << read_json("[1,x]").error;
}

TEST(ParseMessage, ChecksTheKeyAsSoonAsItIsRead) {
    Url page = *parse_absolute_url("https://quillmark.app/x");
    InvokeKey right_key = InvokeKey::from_text("right");
    // Holds `right_key` by reference, so the key must outlive each parse that is given this check.
    KeyCheck key = [&](const std::string& candidate) { return right_key.matches(candidate); };
    // Puts the key first, which is the order that lets the parser judge it before it meets the
    // payload.
    auto message = [](std::string key_text, std::string payload) {
        return R"({"__invokeKey":")" + key_text +
               R"(","cmd":"plugin:app|version","callback":1,"error":2,"payload":)" + payload + "}";
    };
    // A wrong key ends the reading before the payload, whatever the payload holds.
    for (const std::string& payload : {std::string("{}"), nested(1'000'000), std::string("{x")}) {
        // The payloads are a valid one, one far too deep and one that is broken. Were the payload
        // read first, the last two would give a JSON error in place of `wrong_key`.
        ParsedPost wrong = parse_message(message("wrong", payload), page, key);
        EXPECT_TRUE(wrong.wrong_key) << payload.size();
        EXPECT_FALSE(wrong.request);
    }
    ParsedPost right = parse_message(message("right", "{}"), page, key);
    ASSERT_TRUE(right.request) << right.error;
    EXPECT_FALSE(right.wrong_key);
    // The key anywhere among the members is checked where it stands.
    ParsedPost last = parse_message(
        R"({"cmd":"c","callback":1,"error":2,"__invokeKey":"wrong","payload":)" + nested(600) + "}",
        page, key);
    // The 600 arrays exceed the limit of 512, yet the key stands before them, so the wrong key is
    // what gets reported.
    EXPECT_TRUE(last.wrong_key);
    // With the right key, a payload nested too deep is a malformed message like any other.
    ParsedPost deep = parse_message(message("right", nested(1'000'000)), page, key);
    EXPECT_FALSE(deep.request);
    // Callers can tell the two failures apart: `wrong_key` stays false when the key was right and
    // only the message was bad.
    EXPECT_FALSE(deep.wrong_key);
    EXPECT_EQ(deep.error, "JSON nested deeper than 512 levels");
    // Nested keys and keys of other types are not the invoke key.
    ParsedPost inner = parse_message(
        R"({"payload":{"__invokeKey":"wrong"},"cmd":"c","callback":1,"error":2,"__invokeKey":"right"})",
        page, key);
    // The `wrong` inside the payload comes first in the text, so a check that ignored depth would
    // refuse this message.
    EXPECT_TRUE(inner.request) << inner.error;
    ParsedPost number =
        parse_message(R"({"__invokeKey":7,"cmd":"c","callback":1,"error":2})", page, key);
    // A key that is a number never reaches the comparison; it is reported as a malformed message,
    // with an error text.
    EXPECT_FALSE(number.wrong_key);
    EXPECT_EQ(number.error, "invalid message: `__invokeKey` must be a string");
}

// The head of a message is what comes before its first member other than the key, the command
// and the two ids: read without the rest, however large or broken the rest is.
TEST(ParseMessage, ReadsTheHeadWithoutTheRest) {
    Url page = *parse_absolute_url("https://quillmark.app/x");
    InvokeKey right_key = InvokeKey::from_text("right");
    KeyCheck key = [&](const std::string& candidate) { return right_key.matches(candidate); };
    // Left without its closing brace so that each case can append its own remainder.
    const std::string head = R"({"__invokeKey":"right","cmd":"plugin:app|version","callback":1,)"
                             R"("error":2)";
    const std::string huge(8 * 1024 * 1024, 'x');
    using Kind = MessageHead::Kind;
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
    };
    // Unknown means that the start of the text does not settle the matter, because a needed member
    // is absent, of the wrong type, cut off or placed after the first other member. It is not a
    // refusal: two of these texts, with the payload first or between the ids, are complete JSON
    // objects.
    const Case cases[] = {
        {"the transport's order, a broken payload", head + R"(,"payload":[)" + nested(1'000'000),
         Kind::Head},
        {"a large payload", head + R"(,"options":{},"payload":")" + huge + "\"}", Kind::Head},
        {"nothing after the ids", head + "}", Kind::Head},
        {"the ids repeated: the last before the rest", head + R"(,"error":9,"payload":{})",
         Kind::Head},
        {"the payload first",
         R"({"__invokeKey":"right","payload":1,"cmd":"c","callback":1,)"
         R"("error":2})",
         Kind::Unknown},
        {"an id missing before the payload",
         R"({"__invokeKey":"right","cmd":"c","callback":1,"payload":1,"error":2})", Kind::Unknown},
        {"an id of the wrong type",
         R"({"__invokeKey":"right","cmd":"c","callback":-1,"error":2,)"
         R"("payload":1})",
         Kind::Unknown},
        {"a command that is no string",
         R"({"__invokeKey":"right","cmd":7,"callback":1,"error":2,"payload":1})", Kind::Unknown},
        {"no key", R"({"cmd":"c","callback":1,"error":2,"payload":1})", Kind::Unknown},
        {"a wrong key", R"({"__invokeKey":"wrong","cmd":"c","callback":1,"error":2})",
         Kind::WrongKey},
        {"broken within the head", R"({"__invokeKey":"right","cmd":"c)", Kind::Unknown},
        {"not an object", "[1,2]", Kind::Unknown},
        {"no JSON at all", "\xc3", Kind::Unknown},
        {"empty", "", Kind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageHead read = parse_message_head(c.text, page, key);
        EXPECT_EQ(read.kind, c.kind);
        // The request is examined only when a head was found; for the other kinds just the kind is
        // compared.
        if (read.kind != Kind::Head) continue;
        EXPECT_EQ(read.request.callback, 1u);
        EXPECT_EQ(read.request.invoke_key, "right");
        EXPECT_EQ(read.request.url.to_string(), page.to_string());
        EXPECT_TRUE(read.request.headers.empty());
    }
    EXPECT_EQ(parse_message_head(head + "}", page, key).request.cmd, "plugin:app|version");
    // Of the two error ids, 2 and then 9, the later one counts because both stand before the
    // payload.
    EXPECT_EQ(parse_message_head(head + R"(,"error":9,"payload":{})", page, key).request.error, 9u);
}

TEST(ParseMessage, RefusesATextAboveTheLimit) {
    Url page = *parse_absolute_url("https://quillmark.app/x");
    std::string text = R"({"cmd":"c","callback":1,"error":2,"__invokeKey":"k","payload":")";
    // Fills the text to exactly kMaxMessage bytes: the 2 set aside are the closing quote and
    // brace. That size must still parse.
    text += std::string(kMaxMessage - text.size() - 2, 'x') + "\"}";
    EXPECT_TRUE(parse_message(text, page).request);
    // One more `x` inside the string keeps the JSON valid, so the size alone can be the reason for
    // the refusal.
    text.insert(text.size() - 2, "x");
    ParsedPost large = parse_message(text, page);
    EXPECT_FALSE(large.request);
    EXPECT_EQ(large.error, "invalid message: larger than 64 MiB");
}

TEST(ParsePost, BoundsTheNestingOfABody) {
    ParsedPost deep = parse_post(post(good_headers(), nested(1'000'000)));
    EXPECT_FALSE(deep.request);
    EXPECT_EQ(deep.error, "JSON nested deeper than 512 levels");
    // A POST body is held to the same depth as a channel message, with the limit itself still
    // allowed.
    ParsedPost fine = parse_post(post(good_headers(), nested(kMaxJsonDepth)));
    EXPECT_TRUE(fine.request) << fine.error;
}

TEST(InvokeKey, Z85AndTheKey) {
    const uint8_t reference[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // The encoding turns four bytes into five characters, so these eight bytes give ten. Three
    // bytes are no whole group, and the result is empty instead of padded.
    EXPECT_EQ(z85_encode(reference), "HelloWorld");
    EXPECT_FALSE(z85_encode(std::span(reference, 3)));
    std::string error;
    auto a = InvokeKey::generate(error);
    auto b = InvokeKey::generate(error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_EQ(a->text().size(), 20u);
    EXPECT_NE(a->text(), b->text());
    // Script text carries the key inside quotes, so it must hold no quote, backslash or space that
    // could end or alter the literal.
    EXPECT_EQ(a->text().find_first_of("'\"\\ "), std::string::npos);
    EXPECT_TRUE(a->matches(a->text()));
    EXPECT_FALSE(a->matches(b->text()));
    // A key cut short, one with a character added and an empty text must all fail: the comparison
    // covers the length as well as the characters.
    EXPECT_FALSE(a->matches(a->text().substr(0, 19)));
    EXPECT_FALSE(a->matches(a->text() + "x"));
    EXPECT_FALSE(a->matches(""));
}

// A failed command still has status 200; the page tells success from failure by the
// `Quillmark-Response` header. Only a request that is no call, such as a GET, gets an error status
// here.
TEST(Responses, CarryTheirStatusAndHeaders) {
    SchemeResponse ok = scheme_response(BridgeResponse::ok({{"a", 1}}));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"a":1})");
    EXPECT_EQ(ok.headers, (Headers{{"Access-Control-Allow-Origin", "*"},
                                   {"Access-Control-Expose-Headers", "Quillmark-Response"},
                                   {"Content-Type", "application/json"},
                                   {"Quillmark-Response", "ok"}}));
    SchemeResponse refused = scheme_response(BridgeResponse::fail("Command x not allowed by ACL"));
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, R"("Command x not allowed by ACL")");
    // The name is given in lower case on purpose: header lookup must ignore case.
    EXPECT_EQ(*find_header(refused.headers, "quillmark-response"), "error");
    SchemeResponse bytes = scheme_response(BridgeResponse::ok_bytes("\x01\x02"));
    EXPECT_EQ(*find_header(bytes.headers, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(bytes.body, "\x01\x02");
    SchemeResponse get = method_not_allowed_response();
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "only POST and OPTIONS are allowed");
    EXPECT_EQ(*find_header(get.headers, "Content-Type"), "text/plain");
    SchemeResponse options = options_response();
    EXPECT_EQ(options.status, 200);
    EXPECT_EQ(options.body, "");
    EXPECT_EQ(*find_header(options.headers, "Access-Control-Allow-Headers"), "*");
}

TEST(Responses, LongJsonReachesThePageThroughJsonParse) {
    auto object_of = [](size_t size) {
        // The frame `{"a":"` and `"}` takes 8 characters, so size - 8 letters make the text
        // exactly `size` long.
        std::string json = "{\"a\":\"" + std::string(size - 8, 'x') + "\"}";
        EXPECT_EQ(json.size(), size);
        return json;
    };
    // The switch lies between 10240 and 10241 characters: up to the first the JSON stands in the
    // script as a literal, from the second it is a string for JSON.parse.
    EXPECT_EQ(json_expression(object_of(10240)), object_of(10240));
    EXPECT_EQ(json_expression(object_of(10241)), "JSON.parse('" + object_of(10241) + "')");
    std::string long_string = "\"" + std::string(20000, 'y') + "\"";
    EXPECT_EQ(json_expression(long_string), long_string);  // not an object or array
    // The text passes through a single-quoted script string before JSON.parse sees it, so the
    // apostrophe gains a backslash and the two backslashes become four. The 10300 digits only push
    // the array over the length where wrapping starts.
    std::string tricky = "[\"it's\",\"a\\\\b\"," + std::string(10300, '1') + "]";
    EXPECT_EQ(json_expression(tricky),
              "JSON.parse('[\"it\\'s\",\"a\\\\\\\\b\"," + std::string(10300, '1') + "]')");

    // The two numbers are the callback id and the error id: success runs the first, failure the
    // second.
    EXPECT_EQ(channel_script(BridgeResponse::ok(7), 1, 2),
              "window.__quillmarkBridge.runCallback(1, 7)");
    EXPECT_EQ(channel_script(BridgeResponse::fail("no"), 1, 2),
              "window.__quillmarkBridge.runCallback(2, \"no\")");
    // Bytes reach the page as an array of numbers, each read as unsigned: 0xFF must come out as
    // 255, not -1.
    EXPECT_EQ(channel_script(BridgeResponse::ok_bytes("\x01\xFF"), 1, 2),
              "window.__quillmarkBridge.runCallback(1, [1,255])");
}

TEST(Scripts, KeepTheKeyInTheTransportAndLabelsAsLiterals) {
    auto scripts = bridge_scripts({"ABCDEFGHIJ0123456789", "main", "ma\"in", false, "brownfield"});
    ASSERT_EQ(scripts.size(), 7u);
    for (size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i].find("@@"), std::string::npos) << i;
        // The equality checks both directions at once: the script at index 1 must contain the key,
        // and the other six must not.
        EXPECT_EQ(scripts[i].find("ABCDEFGHIJ0123456789") != std::string::npos, i == 1) << i;
    }
    // The quote within the label has to arrive escaped, or it would end the string literal early.
    EXPECT_NE(scripts[2].find(R"(label: "ma\"in")"), std::string::npos);
    EXPECT_NE(scripts[3].find(R"(pattern: "brownfield")"), std::string::npos);
    EXPECT_NE(scripts[3].find("if (false) Object.freeze"), std::string::npos);
    // The message channel's halves: the key only in the relay, out of the page's world.
    std::string channel = channel_script(), relay = channel_relay_script("ABCDEFGHIJ0123456789");
    for (const std::string& script : {channel, relay}) {
        EXPECT_EQ(script.find("@@"), std::string::npos);
        // Both halves must name the same event, since it is what connects them.
        EXPECT_NE(script.find(kChannelEvent), std::string::npos);
    }
    EXPECT_EQ(channel.find("ABCDEFGHIJ0123456789"), std::string::npos);
    EXPECT_NE(relay.find("ABCDEFGHIJ0123456789"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::bridge
