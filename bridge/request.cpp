/*
 * Turns a page's call into a BridgeRequest, whether it came as a POST to the bridge scheme or as a
 * message-channel text. A POST goes through parse_post_head and then parse_post_body, which
 * parse_post joins; between the two a caller can still turn the request away. A message text goes
 * through read_json and read_envelope, either whole in parse_message or only its leading members
 * in parse_message_head. Nothing is kept between calls, and malformed input comes back as a
 * failure text or a result kind.
 */
#include "bridge/request.hpp"

#include <charconv>

#include "base/text.hpp"
#include "bridge/json_reader.hpp"

namespace quillmark::bridge {
namespace {

using json = nlohmann::json;

// Tab counts as visible and an empty text passes. Bytes from 0x7F up fail, so a value holding any
// non-ASCII UTF-8 character is turned down.
bool is_visible_ascii(std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
    }
    return true;
}

bool is_token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "type/subtype" in lower case, parameters dropped; nothing unless both are tokens.
std::optional<std::string> media_type_essence(std::string_view value) {
    // Without a ';' the find gives npos and the whole value is kept. " Application/JSON;
    // charset=utf-8" is cut to "Application/JSON" here and leaves the loop below as
    // "application/json".
    std::string_view essence = trim(value.substr(0, value.find(';')));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size())
        return std::nullopt;
    std::string out;
    for (char c : essence) {
        if (c != '/' && !is_token_char(c)) return std::nullopt;
        out += ascii_lower(c);
    }
    // The loop lets each '/' through, so a second one is caught here: "a/b/c" gives nothing.
    if (out.find('/', slash + 1) != std::string::npos) return std::nullopt;
    return out;
}

// One leading '+' is allowed: "+7" gives 7, while "++7", "-1", "+" and the empty text give
// nothing.
std::optional<uint32_t> parse_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, overflow is what can still fail: "4294967295" is read, "4294967296"
    // gives nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

ParsedPost failure(std::string text) {
    return ParsedPost{std::nullopt, std::move(text)};
}

// The callback and error ids: present, readable, unsigned 32-bit decimal.
std::optional<std::string> read_id(const Headers& headers, std::string_view name, const char* role,
                                   uint32_t& id) {
    const std::string* value = find_header(headers, name);
    if (!value) return "missing " + std::string(name) + " header";
    if (!is_visible_ascii(*value)) return std::string(name) + " header value must be a string";
    auto parsed = parse_id(*value);
    if (!parsed)
        return std::string(name) + " header value must be a numeric string (the " + role + " id)";
    // Written only on success; the returned text is empty exactly then, so callers treat a
    // returned value as the failure.
    id = *parsed;
    return std::nullopt;
}

}  // namespace

// The result points into `headers` and lasts only as long as that list is unchanged. Null means
// the header is absent, which differs from a header with an empty value.
const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_ascii_case(key, name)) return &value;
    }
    return nullptr;
}

// Neither the method nor the body is looked at. The order of the checks decides which failure a
// request with several faults reports.
ParsedHead parse_post_head(const HttpRequest& http) {
    auto failure = [](std::string text) { return ParsedHead{std::nullopt, std::move(text)}; };
    BridgeRequest request;
    request.headers = http.headers;

    auto url = parse_absolute_url(http.url);
    // `path` views the string inside `url`, so `url` has to stay alive until the command is built.
    // An address that does not parse gives an empty path here rather than a failure.
    std::string_view path = url ? std::string_view(url->path) : std::string_view();
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // Percent-decoding can produce any bytes, so the repair comes after it; `cmd` is then valid
    // UTF-8.
    request.cmd = repair_utf8(percent_decode(path));

    // This default also stands when the header holds characters that are not visible ASCII; the
    // body is then taken as raw bytes.
    std::string content_type = "application/octet-stream";
    if (const std::string* value = find_header(http.headers, "Content-Type");
        value && is_visible_ascii(*value)) {
        auto essence = media_type_essence(*value);
        if (!essence) return failure("unknown content type");
        content_type = *essence;
    }

    const std::string* key = find_header(http.headers, kInvokeKeyHeader);
    if (!key) return failure("missing " + std::string(kInvokeKeyHeader) + " header");
    if (!is_visible_ascii(*key))
        return failure(std::string(kInvokeKeyHeader) + " header value must be a string");
    // The key is only copied, not compared; the caller finds it in the head and can decide before
    // handing over the body.
    request.invoke_key = *key;

    const std::string* origin = find_header(http.headers, "Origin");
    if (!origin) return failure("missing Origin header");
    if (!is_visible_ascii(*origin)) return failure("Origin header value must be a string");
    auto origin_url = parse_absolute_url(*origin);
    if (!origin_url) return failure("Origin header is not a valid URL");
    request.url = std::move(*origin_url);

    if (auto error = read_id(http.headers, kCallbackHeader, "callback", request.callback))
        return failure(*error);
    if (auto error = read_id(http.headers, kErrorHeader, "error", request.error))
        return failure(*error);
    // Checked last, so a missing key, origin or id is reported before an unsupported type.
    // parse_post_body relies on it: whatever is not octet-stream is read as JSON there.
    if (content_type != "application/octet-stream" && content_type != "application/json")
        return failure("content type " + content_type + " is not implemented");
    return ParsedHead{PostHead{std::move(request), std::move(content_type)}, {}};
}

ParsedPost parse_post_body(PostHead head, std::string body) {
    BridgeRequest& request = head.request;
    if (head.content_type == "application/octet-stream") {
        request.body = RawBody{std::move(body)};
    } else if (body.empty()) {
        // An empty text is not valid JSON, so it is taken as a command without arguments instead
        // of failing in the reader.
        request.body = json::object();
    } else {
        JsonRead read = read_json(body);
        if (read.outcome != JsonRead::Outcome::Read) return failure(std::move(read.error));
        request.body = std::move(read.value);
    }
    return ParsedPost{std::move(request), {}};
}

ParsedPost parse_post(const HttpRequest& http) {
    ParsedHead parsed = parse_post_head(http);
    if (!parsed.head) return failure(std::move(parsed.error));
    // `http` is const, so the body is copied here, though only once the head has passed. A caller
    // that owns the body can move it into parse_post_body instead.
    return parse_post_body(std::move(*parsed.head), http.body);
}

namespace {

// The members every message carries, checked; the failure's text, or nothing.
std::optional<std::string> read_envelope(const json& message, BridgeRequest& request) {
    auto field = [&](const char* name) -> const json* {
        auto it = message.is_object() ? message.find(name) : message.end();
        return it == message.end() ? nullptr : &*it;
    };
    const json* cmd = field("cmd");
    const json* callback = field("callback");
    const json* error = field("error");
    // data() serves as a C string because the constant views a whole string literal, which ends in
    // a zero byte.
    const json* key = field(kInvokeKeyField.data());
    if (!message.is_object()) return "invalid message: expected a JSON object";
    if (!cmd || !cmd->is_string()) return "invalid message: `cmd` must be a string";
    // The parser stores whole numbers without a minus sign as unsigned, so -1 and 1.0 both fail.
    // The bound is tested on 64 bits, before the narrowing below: 4294967296 is refused instead of
    // becoming 0.
    auto is_id = [](const json* v) {
        return v && v->is_number_unsigned() && v->get<uint64_t>() <= UINT32_MAX;
    };
    if (!is_id(callback)) return "invalid message: `callback` must be an unsigned 32-bit integer";
    if (!is_id(error)) return "invalid message: `error` must be an unsigned 32-bit integer";
    if (!key || !key->is_string())
        return "invalid message: `" + std::string(kInvokeKeyField) + "` must be a string";
    // Filled in only after all checks, so a failure leaves `request` as it was.
    request.cmd = cmd->get<std::string>();
    request.callback = callback->get<uint32_t>();
    request.error = error->get<uint32_t>();
    request.invoke_key = key->get<std::string>();
    return std::nullopt;
}

}  // namespace

ParsedPost parse_message(std::string_view text, const Url& page_url, const KeyCheck& check_key) {
    if (text.size() > kMaxMessage)
        return failure("invalid message: larger than " + std::to_string(kMaxMessage >> 20) +
                       " MiB");
    // The key is looked at as soon as the parser reaches it: the transport sends it first, so a
    // text without this launch's key is turned away before the rest of it is read.
    MemberCheck key_check{kInvokeKeyField, check_key};
    // An empty function would throw when called, so no check is passed then. The check sees string
    // values only; a missing key or one of another type is refused by read_envelope.
    JsonRead read = read_json(text, check_key ? &key_check : nullptr);
    if (read.outcome == JsonRead::Outcome::Refused) {
        ParsedPost refused;
        refused.wrong_key = true;
        return refused;
    }
    if (read.outcome != JsonRead::Outcome::Read) return failure(std::move(read.error));
    json& message = read.value;
    BridgeRequest request;
    if (auto error = read_envelope(message, request)) return failure(std::move(*error));
    request.url = page_url;
    // Options are optional: a wrong type here, or a header value that is not a string, is skipped
    // without failing the message.
    if (auto options = message.find("options"); options != message.end() && options->is_object()) {
        if (auto headers = options->find("headers");
            headers != options->end() && headers->is_object()) {
            for (const auto& [name, value] : headers->items()) {
                if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
            }
        }
    }
    // Moved, not copied: the payload is the page's and may be as large as the message.
    auto payload = message.find("payload");
    // An absent payload becomes an empty object, but an explicit null stays null. The body is JSON
    // on this path, never RawBody.
    request.body = payload != message.end() ? std::move(*payload) : json::object();
    return ParsedPost{std::move(request), {}};
}

MessageHead parse_message_head(std::string_view text, const Url& page_url,
                               const KeyCheck& check_key) {
    MessageHead head;
    // The kind stays Unknown, as it does for malformed texts and bad envelopes below;
    // parse_message then supplies the failure text.
    if (text.size() > kMaxMessage) return head;
    MemberCheck key_check{kInvokeKeyField, check_key};
    // Asked before the member's value is parsed, so a large payload behind the four costs nothing.
    // With `payload` ahead of `callback`, reading stops too early, the envelope lacks an id and
    // the kind stays Unknown.
    StopBefore stop = [](std::string_view name) {
        return name != kInvokeKeyField && name != "cmd" && name != "callback" && name != "error";
    };
    JsonRead read = read_json(text, check_key ? &key_check : nullptr, &stop);
    if (read.outcome == JsonRead::Outcome::Refused) {
        head.kind = MessageHead::Kind::WrongKey;
        return head;
    }
    // Read is the outcome when the text holds no other member than these four.
    if (read.outcome != JsonRead::Outcome::Stopped && read.outcome != JsonRead::Outcome::Read)
        return head;
    if (read_envelope(read.value, head.request)) return head;
    head.request.url = page_url;
    head.kind = MessageHead::Kind::Head;
    return head;
}

}  // namespace quillmark::bridge
