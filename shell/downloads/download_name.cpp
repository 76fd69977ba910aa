#include "shell/downloads/download_name.hpp"

#include <algorithm>
#include <vector>

namespace quillmark::shell::downloads {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kFallback = "download";
// An extension longer than this is no extension worth keeping whole when a name is cut.
constexpr std::size_t kLongestExtension = 32;
// Past this many bytes of a name, only its start and its end are looked at.
constexpr std::size_t kLongestLooked = 16 * 1024;

// The code points of `text`, each byte of a malformed sequence one U+FFFD.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80                    ? 1
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                            : 0;
        char32_t point = length == 1   ? byte
                         : length == 2 ? byte & 0x1F
                         : length == 3 ? byte & 0x0F
                                       : byte & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are no characters.
        if (valid && ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
                      (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF))
            valid = false;
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(point);
        i += length;
    }
    return out;
}

void encode(char32_t point, std::string& out) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

bool is_control(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

// Marks that change the order in which a name reads ("report\u202Efdp.exe" shows as
// "reportexe.pdf"), and the invisible ones between characters.
bool is_reordering(char32_t point) {
    return point == 0x061C || point == 0x200B || point == 0x200C || point == 0x200D ||
           point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

bool is_space(char32_t point) {
    return point == ' ' || point == 0xA0 || point == 0x3000 || (point >= 0x2000 && point <= 0x200A);
}

// The first `limit` bytes of valid UTF-8 `text`, never half a character.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Where the extension starts: at the last dot, or at ".tar" before a compressor's one, not at
// the name's first character; npos when there is none worth keeping.
std::size_t extension_start(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension)
        return std::string_view::npos;
    if (dot >= 5 && name.substr(dot - 4, 4) == ".tar") return dot - 4;
    return dot;
}

// `stem` + `middle` + `extension` in at most kNameLimit bytes: the stem gives way.
std::string fitted(std::string_view name, std::string_view middle) {
    std::size_t at = extension_start(name);
    std::string_view stem = at == std::string_view::npos ? name : name.substr(0, at);
    std::string_view extension = at == std::string_view::npos ? "" : name.substr(at);
    std::size_t room = kNameLimit - std::min(kNameLimit, middle.size() + extension.size());
    if (room == 0) {
        // Only a long middle could leave no room: the extension gives way then.
        extension = "";
        room = kNameLimit - std::min(kNameLimit, middle.size());
    }
    std::string out(cut(stem, room));
    out += middle;
    out += extension;
    return out;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
    // The last path part, by either separator: neither byte is ever part of another character.
    std::size_t separator = suggested.find_last_of("/\\");
    std::string_view part =
        separator == std::string_view::npos ? suggested : suggested.substr(separator + 1);
    // A page may suggest a name of any size; what can come out is its start and its extension.
    std::string bounded;
    if (part.size() > kLongestLooked) {
        bounded = std::string(part.substr(0, kLongestLooked / 2)) +
                  std::string(part.substr(part.size() - kLongestExtension * 4));
        part = bounded;
    }
    std::vector<char32_t> points = decode(part);
    std::vector<char32_t> kept;
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (is_reordering(*it)) continue;
        kept.push_back(is_control(*it) ? U'_' : *it);
    }
    // No dot or space in front, which would hide the file or the name; no space behind.
    std::size_t first = 0;
    while (first < kept.size() && (kept[first] == '.' || is_space(kept[first]))) ++first;
    std::size_t last = kept.size();
    while (last > first && is_space(kept[last - 1])) --last;
    std::string name;
    for (std::size_t i = first; i < last; ++i) encode(kept[i], name);
    if (name.empty()) return std::string(kFallback);
    if (name.size() > kNameLimit) {
        // Cut, it may end in a space again, which goes too.
        std::vector<char32_t> cut_points = decode(fitted(name, ""));
        while (!cut_points.empty() && is_space(cut_points.back())) cut_points.pop_back();
        name.clear();
        for (char32_t point : cut_points) encode(point, name);
    }
    return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    return fitted(name, " (" + std::to_string(n) + ")");
}

std::string unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                        unsigned attempts) {
    for (unsigned n = 0; n < attempts; ++n) {
        std::string candidate = numbered_name(name, n);
        if (!taken(candidate)) return candidate;
    }
    return {};
}

std::string partial_name(std::string_view name, unsigned n) {
    // Short enough that the engine's own name beside it for the bytes in flight still fits.
    std::string out = ".";
    out += cut(name, 160);
    if (n > 0) out += "-" + std::to_string(n);
    out += ".part";
    return out;
}

}  // namespace quillmark::shell::downloads
