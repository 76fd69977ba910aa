#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quillmark::shell::gtk {

// The names of the dictionaries the system's spell-checking library (enchant) finds, with every
// backend it has.
std::vector<std::string> installed_dictionaries();

// Checks spelling in the context's web views as the user types, in the user's languages (see
// spelling_languages); off when no dictionary fits, since the engine would then pick one of its
// own.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace quillmark::shell::gtk
