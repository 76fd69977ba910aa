/*
 * Picks the spell-checking languages from the user's locales and the dictionaries Enchant has, and
 * adds words to those dictionaries. learn_word reads back the list that enable_spell_checking set
 * on the context, so the two agree on the languages without sharing state of their own.
 */
#include "shell/gtk/spell_checking.hpp"

#include <enchant.h>

#include <memory>

#include "shell/spelling.hpp"

namespace quillmark::shell::gtk {

std::vector<std::string> installed_dictionaries() {
    std::unique_ptr<EnchantBroker, void (*)(EnchantBroker*)> broker(enchant_broker_init(),
                                                                    enchant_broker_free);
    std::vector<std::string> names;
    // Without a broker the list is empty, as if no dictionary were installed.
    if (!broker) return names;
    enchant_broker_list_dicts(
        broker.get(),
        [](const char* tag, const char*, const char*, const char*, void* data) {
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
    std::vector<const char*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    // The engine expects a null-terminated array. Its pointers lead into `languages`, which must
    // stay unchanged until the call is over.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void learn_word(WebKitWebContext* context, std::string_view word) {
    if (!is_learnable_word(word)) return;
    const char* const* languages = webkit_web_context_get_spell_checking_languages(context);
    if (!languages) return;
    std::unique_ptr<EnchantBroker, void (*)(EnchantBroker*)> broker(enchant_broker_init(),
                                                                    enchant_broker_free);
    if (!broker) return;
    // The word goes into the dictionary of each language set: with two languages, it is added
    // twice.
    for (const char* const* language = languages; *language; ++language) {
        EnchantDict* dictionary = enchant_broker_request_dict(broker.get(), *language);
        if (!dictionary) continue;
        // The length is passed because a string_view need not be terminated.
        enchant_dict_add(dictionary, word.data(), static_cast<ssize_t>(word.size()));
        // Each dictionary goes back before the broker that lent it is freed.
        enchant_broker_free_dict(broker.get(), dictionary);
    }
}

}  // namespace quillmark::shell::gtk
