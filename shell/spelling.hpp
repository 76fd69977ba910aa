#pragma once

#include <string>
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

}  // namespace quillmark::shell
