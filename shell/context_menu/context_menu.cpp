#include "shell/context_menu/context_menu.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>

namespace quillmark::shell {

bool keeps_context_action(ContextAction action, bool release_build) {
    const auto index = static_cast<std::size_t>(action);
    if (index >= std::size(kContextActions)) return false;
    switch (kContextActions[index].kept) {
        case ContextKept::Always:
            return true;
        case ContextKept::InDebugBuild:
            return !release_build;
        case ContextKept::Never:
            return false;
    }
    return false;
}

bool opens_in_browser(std::string_view uri) {
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::vector<MenuEntry> decide_context_menu(std::span<const ContextAction> items,
                                           std::string_view link_uri, bool release_build) {
    std::vector<MenuEntry> entries;
    // A separator is shown only once an item follows it, and never first.
    std::optional<std::size_t> separator;
    auto push = [&](MenuEntry entry) {
        if (separator && !entries.empty()) entries.push_back({MenuEntry::Kind::Engine, *separator});
        separator.reset();
        entries.push_back(entry);
    };
    // Right after the engine's items for the link, where a person looks for it.
    bool browser_item = opens_in_browser(link_uri);
    std::optional<std::size_t> last_link_item;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == ContextAction::OpenLink || items[i] == ContextAction::CopyLinkAddress)
            last_link_item = i;
    }
    if (browser_item && !last_link_item) push({MenuEntry::Kind::OpenInBrowser, 0});
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == ContextAction::Separator) {
            if (!separator) separator = i;
        } else if (items[i] == ContextAction::LearnSpelling) {
            push({MenuEntry::Kind::LearnSpelling, i});
        } else if (keeps_context_action(items[i], release_build)) {
            push({MenuEntry::Kind::Engine, i});
        }
        if (browser_item && last_link_item == i) push({MenuEntry::Kind::OpenInBrowser, 0});
    }
    return entries;
}

}  // namespace quillmark::shell
