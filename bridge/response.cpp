/*
 * Turns a command's outcome into what the page receives, along two routes. On the bridge scheme it
 * becomes an HTTP answer whose response-status header tells a result from a command's error;
 * refused or failed requests get plain text without that header. On the message channel it becomes
 * a script that calls back into the page, with long JSON wrapped for faster parsing. No state is
 * kept between calls.
 */
#include "bridge/response.hpp"

namespace quillmark::bridge {
namespace {

constexpr size_t kMaxEscapedLength = (size_t{1} << 30) - 2;

Headers common_headers() {
    return {{"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Expose-Headers", std::string(kResponseStatusHeader)}};
}

}  // namespace

SchemeResponse scheme_response(const BridgeResponse& response) {
    SchemeResponse out;
    out.headers = common_headers();
    switch (response.kind) {
        case BridgeResponse::Kind::Json:
            out.headers.emplace_back("Content-Type", "application/json");
            out.headers.emplace_back(std::string(kResponseStatusHeader), "ok");
            out.body = response.json_text;
            break;
        case BridgeResponse::Kind::Bytes:
            out.headers.emplace_back("Content-Type", "application/octet-stream");
            out.headers.emplace_back(std::string(kResponseStatusHeader), "ok");
            out.body = response.bytes;
            break;
        case BridgeResponse::Kind::Error:
            out.headers.emplace_back("Content-Type", "application/json");
            // A command's own error still travels with status 200; this header is what marks it,
            // as the content type is the same as for a JSON result.
            out.headers.emplace_back(std::string(kResponseStatusHeader), "error");
            out.body = to_json_text(response.error);
            break;
    }
    return out;
}

SchemeResponse options_response() {
    SchemeResponse out;
    out.headers = common_headers();
    out.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return out;
}

SchemeResponse method_not_allowed_response() {
    SchemeResponse out{405, common_headers(), "only POST and OPTIONS are allowed"};
    out.headers.emplace_back("Content-Type", "text/plain");
    return out;
}

SchemeResponse failure_response(std::string text) {
    SchemeResponse out{500, common_headers(), std::move(text)};
    out.headers.emplace_back("Content-Type", "text/plain");
    return out;
}

SchemeResponse payload_too_large_response() {
    SchemeResponse out{
        413, common_headers(),
        "the request body is larger than " + std::to_string(kMaxPostBody / (1024 * 1024)) + " MiB"};
    out.headers.emplace_back("Content-Type", "text/plain");
    return out;
}

std::string json_expression(const std::string& json) {
    // The length test comes first, so front() is never called on an empty text.
    if (json.size() <= kJsonParseThreshold || (json.front() != '[' && json.front() != '{'))
        return json;
    std::string escaped;
    escaped.reserve(json.size() + json.size() / 8 + 16);
    for (char c : json) {
        // Doubling the backslash lets JSON's own escapes survive the JavaScript string: \n in the
        // JSON is written \\n here and reaches JSON.parse as \n again.
        if (c == '\\' || c == '\'') escaped += '\\';
        escaped += c;
        // The 14 counts the wrapper: 12 characters for JSON.parse(' and 2 for '). Testing inside
        // the loop ends the copy as soon as the limit is reached, and the unescaped text then
        // serves as a plain literal.
        if (escaped.size() + 14 >= kMaxEscapedLength) return json;
    }
    return "JSON.parse('" + escaped + "')";
}

std::string channel_script(const BridgeResponse& response, uint32_t callback, uint32_t error) {
    std::string id, value;
    switch (response.kind) {
        case BridgeResponse::Kind::Json:
            id = std::to_string(callback);
            value = json_expression(response.json_text);
            break;
        case BridgeResponse::Kind::Bytes: {
            id = std::to_string(callback);
            nlohmann::json numbers = nlohmann::json::array();
            // Reading as unsigned char keeps high bytes positive: 0xFF becomes 255, not -1.
            for (unsigned char byte : response.bytes) numbers.push_back(byte);
            value = json_expression(to_json_text(numbers));
            break;
        }
        case BridgeResponse::Kind::Error:
            id = std::to_string(error);
            value = json_expression(to_json_text(response.error));
            break;
    }
    return "window." + std::string(kBridgeGlobal) + ".runCallback(" + id + ", " + value + ")";
}

}  // namespace quillmark::bridge
