#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

// The names of the dictionaries the system's spell-checking library (enchant) finds, with every
// backend it has.
std::vector<std::string> installed_dictionaries();

// Checks spelling in the context's web views as the user types, in the user's languages (see
// spelling_languages); off when no dictionary fits, since the engine would then pick one of its
// own.
void enable_spell_checking(WebKitWebContext* context);

// When each engine context's spelling is switched on. The engine reads its dictionaries on the
// UI thread when told the languages (tens of milliseconds, which no other thread can take), so
// this waits until start-up is over: until no window made hidden (the main window, revealed once
// its page has loaded) is still loading its first page, and then a little longer, so that the
// window revealed is drawn first. Before that, nobody can have typed in it. The first key or
// click in a window of the context comes first if it is sooner: spelling is switched on before
// the toolkit hands it on, so that the word typed is checked.
class SpellingStart {
  public:
    SpellingStart() = default;
    ~SpellingStart();
    SpellingStart(const SpellingStart&) = delete;
    SpellingStart& operator=(const SpellingStart&) = delete;

    // A window of `context` is made, `hidden` or shown.
    void window_made(WebKitWebContext* context, bool hidden);
    // A window made hidden has finished loading its first page, been shown, or gone, whichever
    // came first: called once for it.
    void hidden_window_settled(WebKitWebContext* context);
    // A window of `context` has finished loading a page.
    void page_loaded(WebKitWebContext* context);
    // A key or a click in a window of `context` is about to be handed on.
    void input_coming(WebKitWebContext* context);

    bool switched_on(WebKitWebContext* context) const;

    // How long after start-up is over spelling is switched on.
    static constexpr unsigned kAfterStartUpMs = 250;

  private:
    struct Context {
        GObjectPtr<WebKitWebContext> context;
        int hidden_loading = 0;  // windows made hidden, not yet settled
        bool page_loaded = false;
        bool on = false;
        glib::SourceId source;
    };
    Context& entry(WebKitWebContext* context);
    void maybe_schedule(Context& entry);
    static void switch_on(Context& entry);

    std::map<WebKitWebContext*, Context> m_contexts;
};

// Adds `word` to the personal word list of each of the context's spelling languages, where the
// engine's checker, which reads the list again when its modification time changes, and later
// runs find it. (That time is in whole seconds: a word added within the second in which the
// engine opened its dictionary, at start, is known from the next run on.) Nothing for what is no
// word (see is_learnable_word).
void learn_word(WebKitWebContext* context, std::string_view word);

}  // namespace quillmark::shell::gtk
