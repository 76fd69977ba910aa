// Message-channel texts: parse, and when a message parses, build the reply script for its
// payload as if it were the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/request.hpp"
#include "bridge/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const quillmark::Url page = *quillmark::parse_absolute_url("https://quillmark.app/");
    auto parsed = quillmark::bridge::parse_message(text, page);
    if (!parsed.request && parsed.error.empty()) __builtin_trap();
    if (parsed.request) {
        const auto& body = std::get<nlohmann::json>(parsed.request->body);
        quillmark::bridge::channel_script(quillmark::bridge::BridgeResponse::ok(body),
                                          parsed.request->callback, parsed.request->error);
    }
    return 0;
}
