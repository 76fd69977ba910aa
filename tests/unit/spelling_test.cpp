/*
 * Checks two separate decisions about spelling: which installed dictionaries suit the user's
 * locales, and which words may be added to the personal list. Both are tables of plain input and
 * expected output, so no dictionary has to be installed. Odd and malformed input sits in the same
 * tables as the ordinary cases.
 */
#include "shell/spelling/spelling.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::shell {
namespace {

using Names = std::vector<std::string>;

TEST(SpellingLanguages, EachLocaleFindsADictionaryOfItsLanguage) {
    struct Case {
        const char* what;
        Names locales;  // as GLib lists them, most preferred first
        Names installed;
        Names chosen;
    };
    // The order matters: de_DE and en_US come before de_CH and en_GB here, yet the fallbacks
    // expected below are de_CH and en_GB, the first by name.
    const Names usual = {"en_US", "de_DE", "fr_FR", "en_GB", "de_CH"};
    // An exact region beats a fallback: en_US, en_GB and en choose the two named regions, and the
    // bare "en" adds nothing more. English stands in when no locale finds a dictionary, but if
    // none is installed the result is empty.
    const std::vector<Case> cases = {
        {"a region of its own", {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"}, usual, {"en_GB"}},
        {"another region of the language",
         {"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"},
         usual,
         {"de_CH"}},
        {"the language alone when installed", {"de_AT", "de"}, {"de_DE", "de"}, {"de"}},
        {"a modifier and a codeset", {"fr_FR.ISO-8859-15@euro"}, usual, {"fr_FR"}},
        {"several languages in order", {"fr", "en_US", "de"}, usual, {"fr_FR", "en_US", "de_CH"}},
        {"one dictionary once", {"en_US.UTF-8", "en_US", "en", "C"}, usual, {"en_US"}},
        {"two regions asked for by name", {"en_US", "en_GB", "en"}, usual, {"en_US", "en_GB"}},
        {"a fallback only for a language without one", {"de_CH", "de_AT", "de"}, usual, {"de_CH"}},
        {"a language without a dictionary, then one with", {"nl_NL", "nl", "fr"}, usual, {"fr_FR"}},
        {"none with a dictionary: the first English one", {"nl_NL.UTF-8", "nl"}, usual, {"en_GB"}},
        {"C alone: the first English one", {"C"}, usual, {"en_GB"}},
        {"POSIX alone: the first English one", {"POSIX"}, {"en_US"}, {"en_US"}},
        {"C.UTF-8 names no language", {"C.UTF-8", "C"}, {"en_US", "de_DE"}, {"en_US"}},
        {"no English one either: none", {"nl_NL", "nl", "C"}, {"de_DE", "fr_FR"}, {}},
        {"nothing installed", {"en_US.UTF-8", "en_US", "en", "C"}, {}, {}},
        {"no locales at all", {}, {"en_US"}, {"en_US"}},
        {"a variant's name keeps its language", {"de"}, {"de-frami", "en_US"}, {"de-frami"}},
        // Hostile or odd names find nothing but what is installed.
        {"an empty name and separators only", {"", "_", ".", "@"}, {"de_DE"}, {}},
        {"a path", {"../../etc/passwd", "/usr/share/hunspell/en_US"}, {"de_DE"}, {}},
        {"a prefix is no language", {"e", "en_"}, {"eo", "de_DE"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spelling_languages(c.locales, c.installed), c.chosen) << c.what;
}

TEST(SpellingLanguages, OnlyAWordGoesIntoThePersonalWordList) {
    // The limit is inclusive: a word of exactly this length is accepted and one letter more is
    // refused.
    const std::string longest(kMaxLearnedWord, 'a');
    struct Case {
        // A std::string, because the case with an embedded NUL needs its explicit length of 8;
        // built from a bare literal it would end at "nul" and pass as a word.
        std::string text;
        bool learnable;
    } cases[] = {
        {"wroet", true},
        {"Quillmark's", true},
        {"Straße", true},
        {"日本語", true},
        {longest, true},
        {longest + "a", false},
        {"", false},
        {"two words", false},
        {"line\nbreak", false},
        {"tab\there", false},
        {std::string("nul\0byte", 8), false},
        {"\x7f", false},
        {"\xff\xfe", false},
        {"caf\xc3", false},
    };
    // PrintToString escapes control and malformed bytes, so a failing case can be told from the
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(is_learnable_word(c.text), c.learnable) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace quillmark::shell
