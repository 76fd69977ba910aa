/*
 * Splits absolute URLs into parts, resolves references against a base and repairs or checks UTF-8.
 * Both entry points for URLs first refuse blanks and control characters, then cut the text in a
 * fixed order: scheme, authority, and last the path, query and fragment. Parts are kept as
 * written, percent escapes included, except that scheme and host are lowercased. Dot segments are
 * removed during resolution, not during plain parsing.
 */
#include "base/url.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/text.hpp"

namespace quillmark {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of a valid scheme at the start of `text` followed by ":", or 0.
size_t scheme_length(std::string_view text) {
    // "mailto:x" gives 6. "a/b:c" gives 0 because the slash comes before the colon, so it stays a
    // relative path. Zero can mean "none" since a scheme has at least one letter.
    if (text.empty() || !is_alpha(text[0])) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return i;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

bool has_forbidden_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // and non-ASCII text would be refused.
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

// May leave `url` half filled when it returns false, so callers drop the whole object.
bool parse_authority(std::string_view authority, Url& url) {
    url.has_authority = true;
    // Splits at the last "@": "a@b@host" has the userinfo "a@b" and the host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 literal has colons of its own, so its port is looked for only after the "]":
    // "[::1]:80" gives the host "[::1]", brackets kept, and port 80.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    for (char c : host) {
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    url.host = ascii_lower(host);
    // "host:" with nothing after the colon is accepted and leaves the port unset.
    if (!port.empty()) {
        if (!std::all_of(port.begin(), port.end(), is_digit)) return false;
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Digits alone do not bound the value: from_chars reports one too big for unsigned, and
        // the last test refuses 65536 and up before the cast could wrap it.
        if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
        url.port = static_cast<uint16_t>(value);
    }
    return true;
}

// Splits "path?query#fragment" into its three parts.
void split_tail(std::string_view tail, Url& url) {
    // The fragment goes first because it may contain "?": "p#a?b" has the fragment "a?b" and no
    // query.
    if (auto hash = tail.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(tail.substr(hash + 1));
        tail = tail.substr(0, hash);
    }
    if (auto question = tail.find('?'); question != std::string_view::npos) {
        url.query = std::string(tail.substr(question + 1));
        tail = tail.substr(0, question);
    }
    url.path = std::string(tail);
}

// Keeps a stack of segments that ".." pops. "/a/b/../c" pushes a and b, drops b and pushes c,
// giving "/a/c".
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    bool absolute = !path.empty() && path.front() == '/';
    bool trailing_slash = false;
    size_t start = absolute ? 1 : 0;
    // The bound includes path.size() so that the empty segment after a final slash is seen: "/a/"
    // yields "a" and "", which join back to "/a/".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (segment == ".") {
            trailing_slash = last;
        } else if (segment == "..") {
            // A ".." with nothing left to pop is dropped, so "/../a" becomes "/a".
            if (!out.empty()) out.pop_back();
            trailing_slash = last;
        } else {
            out.push_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0) result += '/';
        result += out[i];
    }
    // A final "." or ".." names a folder: "/a/b/.." becomes "/a/". The check on the last character
    // keeps "/a/.." at "/" instead of "//".
    if (trailing_slash && (result.empty() || result.back() != '/')) result += '/';
    return result;
}

// Replaces what follows the base path's last slash: "/a/b" with "c" gives "/a/c". A base with an
// authority but no path counts as "/".
std::string merge_paths(const Url& base, std::string_view reference_path) {
    if (base.has_authority && base.path.empty()) return "/" + std::string(reference_path);
    auto slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(reference_path);
    return base.path.substr(0, slash + 1) + std::string(reference_path);
}

// Length of the UTF-8 sequence starting at `i` when it is valid, else the length of its maximal
// invalid subpart (at least 1).
size_t utf8_sequence(std::string_view bytes, size_t i, bool& valid) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = at(i);
    valid = false;
    if (lead < 0x80) {
        valid = true;
        return 1;
    }
    size_t need;
    // Only the first continuation byte has a narrower range. The limits shut out overlong forms
    // (after E0 and F0), surrogates (after ED) and code points above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        // The text ends inside the sequence; the k bytes seen so far form one invalid subpart.
        if (i + k >= bytes.size()) return k;
        unsigned char c = at(i + k);
        unsigned char lo = k == 1 ? low : 0x80;
        unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) return k;
    }
    valid = true;
    return k;
}

}  // namespace

std::string Url::to_string() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        if (!userinfo.empty()) out += userinfo + "@";
        out += host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    // Query and fragment are optionals, so an empty one still prints its mark: "p?" and "p" stay
    // different.
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_absolute_url(std::string_view text) {
    if (has_forbidden_characters(text)) return std::nullopt;
    size_t length = scheme_length(text);
    if (length == 0) return std::nullopt;
    Url url;
    url.scheme = ascii_lower(text.substr(0, length));
    std::string_view rest = text.substr(length + 1);
    // Without "//" there is no authority and all the rest is path, as in "mailto:x".
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        if (end == std::string_view::npos) end = rest.size();
        if (!parse_authority(rest.substr(0, end), url)) return std::nullopt;
        rest.remove_prefix(end);
    }
    split_tail(rest, url);
    bool special = url.scheme == "http" || url.scheme == "https";
    if (special && url.host.empty()) return std::nullopt;
    return url;
}

std::optional<Url> resolve_reference(const Url& base, std::string_view reference) {
    if (has_forbidden_characters(reference)) return std::nullopt;
    if (scheme_length(reference) != 0) {
        auto url = parse_absolute_url(reference);
        // Parsing alone leaves dot segments in place, so an absolute reference is normalised here
        // like the relative ones.
        if (url) url->path = remove_dot_segments(url->path);
        return url;
    }
    Url target;
    target.scheme = base.scheme;
    Url tail;
    // Takes only the scheme from the base; host, port, path and query come from the reference.
    if (reference.substr(0, 2) == "//") {
        std::string_view rest = reference.substr(2);
        size_t end = rest.find_first_of("/?#");
        if (end == std::string_view::npos) end = rest.size();
        if (!parse_authority(rest.substr(0, end), target)) return std::nullopt;
        split_tail(rest.substr(end), tail);
        target.path = remove_dot_segments(tail.path);
        target.query = tail.query;
        target.fragment = tail.fragment;
        return target;
    }
    split_tail(reference, tail);
    target.has_authority = base.has_authority;
    target.userinfo = base.userinfo;
    target.host = base.host;
    target.port = base.port;
    if (tail.path.empty()) {
        target.path = base.path;
        // An empty path means the same document. The base's query survives unless the reference
        // brings one, so "#top" keeps it and "?x" replaces it.
        target.query = tail.query ? tail.query : base.query;
    } else {
        target.path = tail.path.front() == '/' ? remove_dot_segments(tail.path)
                                               : remove_dot_segments(merge_paths(base, tail.path));
        target.query = tail.query;
    }
    // The base's fragment is never inherited, even for an empty reference.
    target.fragment = tail.fragment;
    return target;
}

// A "%" without two hex digits after it is copied as it stands: "%41%zz" gives "A%zz". The result
// may hold NULs or invalid UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        bool valid;
        size_t length = utf8_sequence(bytes, i, valid);
        if (valid) {
            out.append(bytes.substr(i, length));
        } else {
            // U+FFFD, once per invalid subpart: E2 82 followed by "A" becomes one replacement
            // character and then "A".
            out += "\xEF\xBF\xBD";
        }
        i += length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        bool valid;
        i += utf8_sequence(bytes, i, valid);
        if (!valid) return false;
    }
    return true;
}

}  // namespace quillmark
