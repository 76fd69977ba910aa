/*
 * Reduces an address to the form the desktop's handler receives. The scheme picks the path: mail
 * and telephone addresses are rebuilt from a fresh prefix, copying only accepted parts, and other
 * addresses are returned as they came. Parts are judged by their percent-decoded text, so an
 * escaped spelling is treated like a plain one. An empty result means that the address must not be
 * handed on.
 */
#include "opener/handler_address.hpp"

#include "base/text.hpp"
#include "base/url.hpp"

namespace quillmark::opener {
namespace {

constexpr std::string_view kMailFields[] = {"to", "cc", "bcc", "subject", "body"};

// The cast matters where char is signed: a byte such as 0xC3 would be negative, compare below 0x20
// and make UTF-8 text count as control characters.
bool is_control(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool holds_control(std::string_view decoded, bool line_ends_allowed) {
    for (char c : decoded) {
        if (!is_control(c)) continue;
        if (line_ends_allowed && (c == '\r' || c == '\n' || c == '\t')) continue;
        return true;
    }
    return false;
}

// Existing escapes survive because "%" is itself printable: "a b%20c" becomes "a%20b%20c", not
// "%2520". A byte such as 0xC3 becomes "%C3".
std::string encode_unprintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    return out;
}

// The size test comes first so that reading the colon's position stays in bounds; "tel" alone does
// not match, "tel:" does.
bool has_scheme(std::string_view address, std::string_view scheme) {
    return address.size() > scheme.size() && address[scheme.size()] == ':' &&
           equal_ignoring_ascii_case(address.substr(0, scheme.size()), scheme);
}

std::optional<std::string> mail_address(std::string_view rest) {
    // The fragment goes first, so a "?" behind a "#" cannot start the header fields. When find()
    // returns npos, substr() keeps the whole text.
    rest = rest.substr(0, rest.find('#'));
    size_t question = rest.find('?');
    std::string_view recipients = rest.substr(0, question);
    // The decoded text is only tested; what is written is the original spelling, re-encoded where
    // needed. "a%0Ab" is therefore refused although it shows no raw control character.
    if (holds_control(percent_decode(recipients), false)) return std::nullopt;
    std::string out = "mailto:" + encode_unprintable(recipients);
    if (question == std::string_view::npos) return out;
    std::string_view fields = rest.substr(question + 1);
    // Stays "?" until a field is kept, so dropping the first one leaves a well-formed address:
    // "?attach=f&subject=Hi" becomes "?subject=Hi".
    char separator = '?';
    while (true) {
        size_t amp = fields.find('&');
        std::string_view field = fields.substr(0, amp);
        size_t equals = field.find('=');
        if (equals != std::string_view::npos) {
            // Decoding before lowering makes "%53ubject" compare as "subject". Only the first "="
            // splits the field, so later ones belong to the value, and "subject=" is kept with an
            // empty value.
            std::string name = ascii_lower(percent_decode(field.substr(0, equals)));
            std::string_view value = field.substr(equals + 1);
            bool known = false;
            for (std::string_view kept : kMailFields) known |= name == kept;
            if (known && !holds_control(percent_decode(value), name == "body")) {
                out += separator;
                out += encode_unprintable(field.substr(0, equals));
                out += '=';
                out += encode_unprintable(value);
                separator = '&';
            }
        }
        if (amp == std::string_view::npos) break;
        fields.remove_prefix(amp + 1);
    }
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_visual_separator(char c) {
    return c == '-' || c == '.' || c == '(' || c == ')';
}

// Empty text fails, which drops a parameter such as "ext=" that has a name but no content.
bool all_of(std::string_view text, bool (*allowed)(char)) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!allowed(c)) return false;
    }
    return true;
}

std::optional<std::string> phone_address(std::string_view rest) {
    // The cut is made on the raw text, so an escaped "%23" stays in the number while a bare "#"
    // ends it.
    rest = rest.substr(0, rest.find_first_of("?#"));
    size_t semicolon = rest.find(';');
    std::string number = percent_decode(rest.substr(0, semicolon));
    std::string out = "tel:";
    bool digit = false;
    for (char c : number) {
        if (c == ' ') continue;
        bool hex_letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // A size of 4 means that nothing follows "tel:" yet. Spaces are skipped without being
        // written, so " +1" passes, but "1+2" and "(+1" are refused.
        if (c == '+' && out.size() == 4) {
            out += c;
        } else if (is_digit(c)) {
            digit = true;
            out += c;
        } else if (hex_letter || c == '*' || is_visual_separator(c)) {
            out += c;
        } else if (c == '#') {
            // Written escaped, because a bare "#" would begin a fragment and cut the number short.
            out += "%23";
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    while (!parameters.empty()) {
        size_t next = parameters.find(';');
        std::string_view parameter = parameters.substr(0, next);
        size_t equals = parameter.find('=');
        if (equals != std::string_view::npos) {
            std::string name = ascii_lower(percent_decode(parameter.substr(0, equals)));
            // The value is written in decoded form, which works because the tests below admit only
            // characters that need no escaping. "1%3B2" decodes to "1;2" and is dropped, so it
            // cannot add a parameter. Unlike a bad number, a bad parameter leaves the rest of the
            // address standing.
            std::string value = percent_decode(parameter.substr(equals + 1));
            if (name == "ext" &&
                all_of(value, [](char c) { return is_digit(c) || is_visual_separator(c); })) {
                out += ";ext=" + value;
            } else if (name == "phone-context" && all_of(value, [](char c) {
                           // Letters are admitted here because a context may be a domain name as
                           // well as a number prefix such as "+1".
                           return is_digit(c) || is_visual_separator(c) || c == '+' ||
                                  (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                       })) {
                out += ";phone-context=" + value;
            }
        }
        if (next == std::string_view::npos) break;
        parameters.remove_prefix(next + 1);
    }
    return out;
}

}  // namespace

std::optional<std::string> handler_address(std::string_view address) {
    // The offsets 7 and 4 are the scheme plus its colon, which has_scheme() has just confirmed, so
    // the rest may be empty but never out of range.
    if (has_scheme(address, "mailto")) return mail_address(address.substr(7));
    if (has_scheme(address, "tel")) return phone_address(address.substr(4));
    return std::string(address);
}

}  // namespace quillmark::opener
