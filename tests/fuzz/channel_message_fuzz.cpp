// Message-channel texts: parse, without a key and with one, and when a message parses, build the
// reply script for its payload as if it were the result. The key check may only end the reading
// early: a text that carries the key reads the same either way. The head, read alone, turns a
// key down only where the whole text is turned down for it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/invoke_key.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmark::bridge;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const quillmark::Url page = *quillmark::parse_absolute_url("https://quillmark.app/");
    static const InvokeKey launch_key = InvokeKey::from_text("key");
    static const KeyCheck key = [](const std::string& candidate) {
        return launch_key.matches(candidate);
    };
    auto parsed = parse_message(text, page);
    if (!parsed.request && parsed.error.empty()) __builtin_trap();
    if (parsed.wrong_key) __builtin_trap();  // only a check can turn a key down
    auto checked = parse_message(text, page, key);
    if (checked.wrong_key && (checked.request || !checked.error.empty())) __builtin_trap();
    if (!checked.wrong_key && !checked.request && checked.error.empty()) __builtin_trap();
    if (parsed.request && parsed.request->invoke_key == "key" && !checked.request) __builtin_trap();
    MessageHead head = parse_message_head(text, page, key);
    if (head.kind == MessageHead::Kind::WrongKey && !checked.wrong_key) __builtin_trap();
    if (head.kind == MessageHead::Kind::Head &&
        (head.request.invoke_key != "key" || !head.request.headers.empty()))
        __builtin_trap();
    if (parsed.request) {
        const auto& body = std::get<nlohmann::json>(parsed.request->body);
        channel_script(BridgeResponse::ok(body), parsed.request->callback, parsed.request->error);
    }
    return 0;
}
