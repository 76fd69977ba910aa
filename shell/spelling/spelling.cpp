#include "shell/spelling/spelling.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/url.hpp"

namespace quillmark::shell {
namespace {

// "de_AT.UTF-8@euro" names the language and region "de_AT".
std::string_view without_codeset_and_modifier(std::string_view locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

// A dictionary's language: "de" of "de_DE", "de" and "de-frami" alike.
std::string_view language_of(std::string_view name) {
    return name.substr(0, name.find_first_of("_-"));
}

bool names_no_language(std::string_view locale) {
    return locale.empty() || locale == "C" || locale == "POSIX";
}

// The dictionary of exactly this locale's language and region, if there is one; else, unless
// `chosen` already has one of its language, one of its language alone or in another region.
std::optional<std::string> dictionary_for(std::string_view locale,
                                          const std::vector<std::string>& installed,
                                          const std::vector<std::string>& chosen) {
    locale = without_codeset_and_modifier(locale);
    if (names_no_language(locale)) return std::nullopt;
    auto named = [&](std::string_view name) {
        return std::find(installed.begin(), installed.end(), name);
    };
    if (auto it = named(locale); it != installed.end()) return *it;
    std::string_view language = language_of(locale);
    if (language.empty()) return std::nullopt;
    // GLib lists "en" after "en_US": that names the language of the locale before it, not a
    // wish for a second dictionary of it.
    for (const std::string& name : chosen) {
        if (language_of(name) == language) return std::nullopt;
    }
    if (auto it = named(language); it != installed.end()) return *it;
    for (const std::string& name : installed) {
        if (language_of(name) == language) return name;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            std::vector<std::string> installed) {
    // Sorted, so that "the first of a language" does not depend on the order the library
    // happened to find its dictionaries in.
    std::sort(installed.begin(), installed.end());
    std::vector<std::string> chosen;
    for (const std::string& locale : locale_names) {
        auto dictionary = dictionary_for(locale, installed, chosen);
        if (dictionary && std::find(chosen.begin(), chosen.end(), *dictionary) == chosen.end())
            chosen.push_back(*dictionary);
    }
    if (chosen.empty()) {
        if (auto english = dictionary_for("en", installed, chosen)) chosen.push_back(*english);
    }
    return chosen;
}

bool is_learnable_word(std::string_view text) {
    if (text.empty() || text.size() > kMaxLearnedWord) return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return repair_utf8(text) == text;
}

}  // namespace quillmark::shell
