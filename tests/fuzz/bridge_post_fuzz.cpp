// POSTs to the bridge scheme: the input is split into a URL path, header lines and a body. Every
// request must parse or give a failure text; a parsed one must answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/request.hpp"
#include "bridge/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto split = input.find("\n\n");
    std::string_view head = input.substr(0, split);
    std::string_view body =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 2);
    quillmark::bridge::HttpRequest request;
    request.method = "POST";
    auto line_end = head.find('\n');
    request.url = "ipc://localhost/" + std::string(head.substr(0, line_end));
    while (line_end != std::string_view::npos) {
        head.remove_prefix(line_end + 1);
        line_end = head.find('\n');
        std::string_view line = head.substr(0, line_end);
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    request.body = std::string(body);
    auto parsed = quillmark::bridge::parse_post(request);
    if (!parsed.request && parsed.error.empty()) __builtin_trap();
    if (parsed.request) {
        if (const auto* json = std::get_if<nlohmann::json>(&parsed.request->body)) {
            quillmark::bridge::scheme_response(quillmark::bridge::BridgeResponse::ok(*json));
        }
    }
    return 0;
}
