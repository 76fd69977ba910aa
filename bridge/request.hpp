#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/url.hpp"
#include "bridge/invoke_key.hpp"

namespace quillmark::bridge {

// The names the page's transport and the native side agree on.
inline constexpr std::string_view kCallbackHeader = "Quillmark-Callback";
inline constexpr std::string_view kErrorHeader = "Quillmark-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Quillmark-Invoke-Key";
inline constexpr std::string_view kResponseStatusHeader = "Quillmark-Response";
inline constexpr std::string_view kInvokeKeyField = "__invokeKey";
// Fetches data queued for a channel; never subject to the permission check.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__bridge|fetch_channel_data";
inline constexpr std::string_view kChannelIdHeader = "Quillmark-Channel-Id";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, compared without regard to ASCII case.
const std::string* find_header(const Headers& headers, std::string_view name);

struct RawBody {
    std::string bytes;
};
using Body = std::variant<nlohmann::json, RawBody>;

struct BridgeRequest {
    Headers headers;
    std::string cmd;
    Url url;  // the origin URL: the Origin header, or the page's URL on the message channel
    std::string invoke_key;
    Body body;
    uint32_t callback = 0;
    uint32_t error = 0;
};

// What the web-view layer hands over for one request to the bridge scheme.
struct HttpRequest {
    std::string method;
    std::string url;
    Headers headers;
    std::string body;
};

struct ParsedPost {
    std::optional<BridgeRequest> request;
    std::string error;  // the failure text, when `request` is empty
    // The text carried another invoke key; nothing else of it was read.
    bool wrong_key = false;
};

// The largest body a POST to the bridge scheme may carry. A command's arguments are a JSON
// object or a byte payload handed over by a page; 64 MiB is far above anything a command takes
// and keeps a hostile page from growing the program through it.
inline constexpr size_t kMaxPostBody = 64 * 1024 * 1024;
// The same bound for a message-channel text, which carries its arguments inside it.
inline constexpr size_t kMaxMessage = kMaxPostBody;

// A POST whose request line and headers have been read and checked, before its body.
struct PostHead {
    BridgeRequest request;  // everything but the body
    std::string content_type;
};

struct ParsedHead {
    std::optional<PostHead> head;
    std::string error;  // the failure text, when `head` is empty
};

// Reads a POST to the bridge scheme, in order: command, content type, invoke key, Origin,
// callback id, error id, body. The first failure ends it. The head is read without the body, so
// a request can be turned away before its body is.
ParsedHead parse_post_head(const HttpRequest& http);
ParsedPost parse_post_body(PostHead head, std::string body);
ParsedPost parse_post(const HttpRequest& http);

// Given the invoke key a request carries as soon as it has been read; false turns it away.
using KeyCheck = std::function<bool(const std::string& key)>;

// Reads a message-channel text sent from a page at `page_url`. Gives the parser's error text
// when the text is not a message. Given `check_key`, a text whose invoke key it turns down is
// given up as soon as the key has been read (`wrong_key`).
ParsedPost parse_message(std::string_view text, const Url& page_url,
                         const KeyCheck& check_key = {});

// What the start of a message-channel text says of it, read up to the first member that is not
// one of the invoke key, `cmd`, `callback` and `error` (the transport sends these first).
struct MessageHead {
    enum class Kind {
        Head,      // `request` holds those four and the URL; headers and body are not read
        WrongKey,  // the key was turned down as in parse_message
        Unknown,   // they do not all come first, or are not what they must be: read it all
    };
    Kind kind = Kind::Unknown;
    BridgeRequest request;
};

MessageHead parse_message_head(std::string_view text, const Url& page_url,
                               const KeyCheck& check_key = {});

}  // namespace quillmark::bridge
