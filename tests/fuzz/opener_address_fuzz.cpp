// What a mail or telephone handler is given for a page's address: only printable ASCII without
// spaces, for a mail address only the fields that name recipients, subject and body, with no
// control character in a header field, and given again unchanged when handed in once more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "base/url.hpp"
#include "opener/handler_address.hpp"

namespace {

void check_mail_fields(std::string_view fields) {
    while (true) {
        size_t amp = fields.find('&');
        std::string_view field = fields.substr(0, amp);
        size_t equals = field.find('=');
        if (equals == std::string_view::npos) __builtin_trap();
        std::string name =
            quillmark::ascii_lower(quillmark::percent_decode(field.substr(0, equals)));
        if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body")
            __builtin_trap();
        std::string value = quillmark::percent_decode(field.substr(equals + 1));
        for (char c : value) {
            auto u = static_cast<unsigned char>(c);
            bool control = u < 0x20 || u == 0x7F;
            bool line = c == '\r' || c == '\n' || c == '\t';
            if (control && !(name == "body" && line)) __builtin_trap();
        }
        if (amp == std::string_view::npos) break;
        fields.remove_prefix(amp + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view address(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> given = quillmark::opener::handler_address(address);
    if (!given) return 0;
    if (quillmark::opener::handler_address(*given) != given) __builtin_trap();
    std::string_view text(*given);
    bool mail = text.starts_with("mailto:"), phone = text.starts_with("tel:");
    if (!mail && !phone) {
        if (text != address) __builtin_trap();
        return 0;
    }
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) __builtin_trap();
    }
    if (phone) {
        if (text.find_first_of("?#&/") != std::string_view::npos) __builtin_trap();
        return 0;
    }
    std::string recipients = quillmark::percent_decode(text.substr(7, text.find('?') - 7));
    for (char c : recipients) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    }
    if (text.find('#') != std::string_view::npos) __builtin_trap();
    if (size_t question = text.find('?'); question != std::string_view::npos)
        check_mail_fields(text.substr(question + 1));
    return 0;
}
