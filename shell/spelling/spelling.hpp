#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::shell {

// The dictionaries the web views check spelling with, in the user's order of preference: each
// locale name (as GLib lists the user's languages: "de_AT.UTF-8", "de_AT", "de", "C") mapped to
// one of the `installed` dictionaries: the one of its own name, else the one of its language
// alone ("de"), else the first of its language in another region ("de_DE"); these fallbacks only
// for a language that has no dictionary yet. "C" and "POSIX" name no language. When no locale finds
// one, the first installed English dictionary; else none. Only names from `installed` come out,
// each once.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            std::vector<std::string> installed);

// Longer than any word of a natural language: a page's selection this long is no word.
inline constexpr std::size_t kMaxLearnedWord = 100;

// Whether `text`, what the page had selected when "Learn Spelling" was chosen, may go into the
// personal word list, one word a line: valid UTF-8 of at most kMaxLearnedWord bytes with no
// space and no control character.
bool is_learnable_word(std::string_view text);

}  // namespace quillmark::shell
