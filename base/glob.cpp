#include "base/glob.hpp"

#include <fnmatch.h>

#include <string>
#include <vector>

namespace quillmark {
namespace {

bool fnmatch_whole(std::string_view pattern, std::string_view text) {
    // fnmatch(3) without flags is the shell's glob with nothing special about "/" or a leading
    // dot. It reads C strings, so a text with a NUL in it matches nothing rather than its
    // first part.
    if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return false;
    return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0;
}

bool is_class_name(std::string_view name) {
    for (std::string_view known : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
                                   "print", "punct", "space", "upper", "xdigit"}) {
        if (name == known) return true;
    }
    return false;
}

// Where the bracket expression opened at `open` ends (just past its "]"), read as fnmatch(3)
// reads it; npos when it is not closed. `unknown_class` is set when it names a class that
// does not exist.
size_t bracket_end(std::string_view pattern, size_t open, bool* unknown_class = nullptr) {
    size_t i = open + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;  // a "]" first is a member
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == ']') return i + 1;
        if (c == '\\') {
            i += 2;
        } else if (c == '[' && i + 1 < pattern.size() &&
                   (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
            const char close[] = {pattern[i + 1], ']', '\0'};
            size_t end = pattern.find(close, i + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            if (unknown_class && close[0] == ':' &&
                !is_class_name(pattern.substr(i + 2, end - i - 2)))
                *unknown_class = true;
            i = end + 2;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

struct Piece {
    size_t begin, end;
};

// The literal dots of a pattern outside classes, "." or "\\.".
std::vector<Piece> literal_dots(std::string_view pattern) {
    std::vector<Piece> dots;
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '.') dots.push_back({i, i + 2});
            i += 2;
        } else if (c == '[') {
            size_t end = bracket_end(pattern, i);
            i = end == std::string_view::npos ? i + 1 : end;
        } else {
            if (c == '.') dots.push_back({i, i + 1});
            ++i;
        }
    }
    return dots;
}

// Whether the pattern's last element is an unescaped "*".
bool ends_with_star(std::string_view pattern) {
    bool star = false;
    for (size_t i = 0; i < pattern.size();) {
        star = pattern[i] == '*';
        if (pattern[i] == '\\') {
            i += 2;
        } else if (pattern[i] == '[') {
            size_t end = bracket_end(pattern, i);
            i = end == std::string_view::npos ? i + 1 : end;
        } else {
            ++i;
        }
    }
    return star;
}

// The piece of a pattern before a literal dot that stands for a leading dot of the text. As in
// the shell, a "*" may not stand at the dot even where it would match nothing: "*.txt" leaves
// ".txt" alone. So a final "*" of the piece must match at least one character.
bool matches_before_dot(std::string_view piece, std::string_view text) {
    if (ends_with_star(piece)) return fnmatch_whole(std::string(piece) + "?", text);
    return fnmatch_whole(piece, text);
}

// The text's leading dots must each be matched by one of the pattern's literal dots, in order,
// with the pieces between matched by the plain glob. Tried over every way of pairing them up:
// few patterns have more than a handful of dots.
bool match_with_literal_leading_dots(std::string_view pattern, std::string_view text) {
    std::vector<size_t> hidden;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.' && (i == 0 || text[i - 1] == '/')) hidden.push_back(i);
    }
    if (hidden.empty()) return fnmatch_whole(pattern, text);
    std::vector<Piece> dots = literal_dots(pattern);
    if (dots.size() < hidden.size()) return false;
    auto text_piece = [&](size_t k) {  // the text before the k-th leading dot, after the one before
        size_t begin = k == 0 ? 0 : hidden[k - 1] + 1;
        size_t end = k == hidden.size() ? text.size() : hidden[k];
        return text.substr(begin, end - begin);
    };
    // paired[j]: the leading dots so far can be paired, the last of them with the j-th dot.
    std::vector<bool> paired(dots.size(), false);
    for (size_t j = 0; j < dots.size(); ++j)
        paired[j] = matches_before_dot(pattern.substr(0, dots[j].begin), text_piece(0));
    for (size_t k = 1; k < hidden.size(); ++k) {
        std::vector<bool> next(dots.size(), false);
        for (size_t j = 0; j < dots.size(); ++j) {
            for (size_t before = 0; before < j && !next[j]; ++before) {
                next[j] = paired[before] &&
                          fnmatch_whole(
                              pattern.substr(dots[before].end, dots[j].begin - dots[before].end),
                              text_piece(k));
            }
        }
        paired = std::move(next);
    }
    for (size_t j = 0; j < dots.size(); ++j) {
        if (paired[j] && fnmatch_whole(pattern.substr(dots[j].end), text_piece(hidden.size())))
            return true;
    }
    return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options) {
    if (options.literal_leading_dot) return match_with_literal_leading_dots(pattern, text);
    return fnmatch_whole(pattern, text);
}

bool is_valid_glob(std::string_view pattern) {
    if (pattern.find('\0') != std::string_view::npos) return false;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '\\') {
            if (i + 1 == pattern.size()) return false;
            i += 2;
        } else if (pattern[i] == '[') {
            bool unknown_class = false;
            size_t end = bracket_end(pattern, i, &unknown_class);
            if (end == std::string_view::npos || unknown_class) return false;
            i = end;
        } else {
            ++i;
        }
    }
    return true;
}

std::string glob_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace quillmark
