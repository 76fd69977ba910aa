#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/request.hpp"

namespace quillmark::bridge {

// JSON text of `value`. A text that is not valid UTF-8 (a file name, an exception's message)
// has its bad bytes replaced instead of failing: whatever goes back to a page is valid JSON.
inline std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A command's outcome as it travels back to the page.
struct BridgeResponse {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    std::string json_text;  // for Json
    std::string bytes;      // for Bytes
    nlohmann::json error;   // for Error

    static BridgeResponse ok(const nlohmann::json& value) {
        return {Kind::Json, to_json_text(value), {}, {}};
    }
    static BridgeResponse ok_bytes(std::string bytes) {
        return {Kind::Bytes, {}, std::move(bytes), {}};
    }
    static BridgeResponse fail(nlohmann::json value) {
        return {Kind::Error, {}, {}, std::move(value)};
    }
};

struct SchemeResponse {
    int status = 200;
    Headers headers;
    std::string body;
};

// The bridge scheme's answers. Every one allows any origin to read it and exposes the
// response-status header.
SchemeResponse scheme_response(const BridgeResponse& response);
SchemeResponse options_response();
SchemeResponse method_not_allowed_response();
SchemeResponse failure_response(std::string text);
// A body above bridge::kMaxPostBody, turned away unread.
SchemeResponse payload_too_large_response();

// The global that holds the page bridge.
inline constexpr std::string_view kBridgeGlobal = "__quillmarkBridge";

// JSON longer than this, starting with "[" or "{", reaches the page as JSON.parse of a string,
// which engines parse faster than the same object literal.
inline constexpr size_t kJsonParseThreshold = 10240;

// The script that settles a message-channel call in the page: runCallback with the success id
// and the result, or with the error id and the error value.
std::string channel_script(const BridgeResponse& response, uint32_t callback, uint32_t error);

// `json` as a JavaScript expression: itself, or JSON.parse('...') when it is long and an object
// or array (unless escaping would make it too long for an engine's string).
std::string json_expression(const std::string& json);

}  // namespace quillmark::bridge
