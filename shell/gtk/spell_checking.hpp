#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::shell::gtk {

// The names of the dictionaries the system's spell-checking library (enchant) finds, with every
// backend it has.
std::vector<std::string> installed_dictionaries();

// Checks spelling in the context's web views as the user types, in the user's languages (see
// spelling_languages); off when no dictionary fits, since the engine would then pick one of its
// own.
void enable_spell_checking(WebKitWebContext* context);

// Adds `word` to the personal word list of each of the context's spelling languages, where the
// engine's checker, which reads the list again when its modification time changes, and later
// runs find it. (That time is in whole seconds: a word added within the second in which the
// engine opened its dictionary, at start, is known from the next run on.) Nothing for what is no
// word (see is_learnable_word).
void learn_word(WebKitWebContext* context, std::string_view word);

}  // namespace quillmark::shell::gtk
