/*
 * Chooses the spelling languages of an engine context, delays the costly switching on, and adds
 * words to the user's lists. Window events update one record per context; once its conditions
 * hold, a low-priority timer leads to enable_spell_checking(), unless input gets there first.
 * Learning a word goes through a broker of its own and uses the languages set on the context.
 */
#include "shell/spelling/gtk/spell_checking.hpp"

#include <enchant.h>

#include <algorithm>
#include <memory>

#include "shell/spelling/spelling.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

using toolkit::guarded;

std::vector<std::string> installed_dictionaries() {
    std::unique_ptr<EnchantBroker, void (*)(EnchantBroker*)> broker(enchant_broker_init(),
                                                                    enchant_broker_free);
    std::vector<std::string> names;
    if (!broker) return names;
    enchant_broker_list_dicts(
        broker.get(),
        [](const char* tag, const char*, const char*, const char*, void* data) {
            // A lambda passed to C code cannot capture, so the vector comes in through `data`.
            if (tag) static_cast<std::vector<std::string>*>(data)->emplace_back(tag);
        },
        &names);
    return names;
}

void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> locales;
    for (const char* const* name = g_get_language_names(); *name; ++name)
        locales.emplace_back(*name);
    std::vector<std::string> languages = spelling_languages(locales, installed_dictionaries());
    if (languages.empty()) {
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return;
    }
    // These pointers borrow from `languages`, which must stay unchanged until the call below; the
    // null ends the list.
    std::vector<const char*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

SpellingStart::~SpellingStart() = default;

SpellingStart::Context& SpellingStart::entry(WebKitWebContext* context) {
    // Creates the record on first use. Map entries never move, so the timer can hold a record's
    // address.
    Context& found = m_contexts[context];
    if (!found.context) found.context = GObjectPtr<WebKitWebContext>::borrow(context);
    return found;
}

void SpellingStart::window_made(WebKitWebContext* context, bool hidden) {
    Context& found = entry(context);
    if (hidden) ++found.hidden_loading;
}

void SpellingStart::hidden_window_settled(WebKitWebContext* context) {
    Context& found = entry(context);
    // Kept from going below zero: at -1, the next hidden window would bring the count to 0 and
    // hold nothing back.
    found.hidden_loading = std::max(found.hidden_loading - 1, 0);
    maybe_schedule(found);
}

void SpellingStart::page_loaded(WebKitWebContext* context) {
    Context& found = entry(context);
    found.page_loaded = true;
    maybe_schedule(found);
}

void SpellingStart::input_coming(WebKitWebContext* context) {
    Context& found = entry(context);
    if (found.on) return;
    found.source.remove();
    switch_on(found);
}

bool SpellingStart::switched_on(WebKitWebContext* context) const {
    auto found = m_contexts.find(context);
    return found != m_contexts.end() && found->second.on;
}

void SpellingStart::maybe_schedule(Context& found) {
    // Either event may come last, so both end here. With two hidden windows and a page loaded, the
    // first to settle leaves 1 and nothing starts; the second leaves 0 and starts the timer.
    if (found.on || found.source || found.hidden_loading > 0 || !found.page_loaded) return;
    found.source = glib::SourceId(g_timeout_add_full(
        G_PRIORITY_LOW, kAfterStartUpMs,
        +[](gpointer data) -> gboolean {
            auto* scheduled = static_cast<Context*>(data);
            // GLib drops the source on G_SOURCE_REMOVE, so its id is given up first.
            scheduled->source.forget();
            guarded("switching spelling on", [&] { switch_on(*scheduled); });
            return G_SOURCE_REMOVE;
        },
        &found, nullptr));
}

void SpellingStart::switch_on(Context& found) {
    // Means that switching on was tried: it stays true even when no dictionary fitted.
    found.on = true;
    enable_spell_checking(found.context.get());
}

void learn_word(WebKitWebContext* context, std::string_view word) {
    if (!is_learnable_word(word)) return;
    const char* const* languages = webkit_web_context_get_spell_checking_languages(context);
    if (!languages) return;
    std::unique_ptr<EnchantBroker, void (*)(EnchantBroker*)> broker(enchant_broker_init(),
                                                                    enchant_broker_free);
    if (!broker) return;
    for (const char* const* language = languages; *language; ++language) {
        // A dictionary that cannot be opened is skipped; the others still get the word.
        EnchantDict* dictionary = enchant_broker_request_dict(broker.get(), *language);
        if (!dictionary) continue;
        // The length is passed because a string_view need not end in a null.
        enchant_dict_add(dictionary, word.data(), static_cast<ssize_t>(word.size()));
        enchant_broker_free_dict(broker.get(), dictionary);
    }
}

}  // namespace quillmark::shell::gtk
