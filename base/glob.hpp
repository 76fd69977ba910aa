#pragma once

#include <string>
#include <string_view>

namespace quillmark {

struct GlobOptions {
    // A dot that begins the text or follows a "/" (a hidden file or folder) is matched only by
    // a literal dot in the pattern, never by "*", "?" or a class. "*" still matches "/".
    bool literal_leading_dot = false;
};

// Shell-style matching of the whole text: "*" any run, "?" one character, "[...]" a class
// ("!" or "^" negates, ranges with "-"), "\" escapes. Case-sensitive; "/" is not special and,
// unless the options say otherwise, a leading dot needs no literal match.
bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

// False for a pattern that matching would read differently from how it is written: a class
// without its "]", an unknown class name, a "\" with nothing to escape, or a NUL.
bool is_valid_glob(std::string_view pattern);

// `text` as a pattern that matches exactly that text.
std::string glob_escape(std::string_view text);

}  // namespace quillmark
