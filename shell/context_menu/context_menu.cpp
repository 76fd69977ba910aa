/*
 * Decides what a web view's context menu shows, as a list of entries that point back to the
 * engine's items by index. decide_context_menu goes through the items in order, turns each into a
 * spelling, download or engine entry or drops it, and places one extra entry for opening a web or
 * mail link in the browser. keeps_context_action is asked only about items that no earlier test
 * has claimed.
 */
#include "shell/context_menu/context_menu.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>

namespace quillmark::shell {

bool keeps_context_action(ContextAction action, bool release_build) {
    const auto index = static_cast<std::size_t>(action);
    // The action's value is the row number in kContextActions, so the table must stay in the
    // enum's order.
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

namespace {

std::string lower_scheme(std::string_view uri) {
    std::size_t colon = uri.find(':');
    // An address without a colon gives an empty scheme, which matches none of those accepted
    // below.
    if (colon == std::string_view::npos) return {};
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

}  // namespace

bool opens_in_browser(std::string_view uri) {
    std::string scheme = lower_scheme(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool saves_from_menu(std::string_view uri) {
    std::string scheme = lower_scheme(uri);
    return scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "data";
}

std::vector<MenuEntry> decide_context_menu(std::span<const ContextAction> items,
                                           std::string_view link_uri, bool release_build,
                                           const Saveable* saveable) {
    auto saved = [&](ContextAction action) {
        // Without a saveable, download items are left to keeps_context_action like the rest.
        if (!saveable) return false;
        switch (action) {
            case ContextAction::DownloadLink:
                return saves_from_menu(saveable->link);
            case ContextAction::DownloadImage:
                return saves_from_menu(saveable->image);
            case ContextAction::DownloadVideo:
            case ContextAction::DownloadAudio:
                return saves_from_menu(saveable->media);
            default:
                return false;
        }
    };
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
            // The first separator of a run stands for it, even across dropped items: with
            // separators at 2 and 4, a dropped item at 3 and a kept one at 5, the entries are 2,
            // then 5.
            if (!separator) separator = i;
        } else if (items[i] == ContextAction::LearnSpelling) {
            push({MenuEntry::Kind::LearnSpelling, i});
        } else if (saved(items[i])) {
            push({MenuEntry::Kind::Download, i});
        } else if (keeps_context_action(items[i], release_build)) {
            push({MenuEntry::Kind::Engine, i});
        }
        // Outside the chain above, so the browser entry appears even when the link item itself was
        // dropped. An empty last_link_item equals no index, so the entry already put first is not
        // repeated.
        if (browser_item && last_link_item == i) push({MenuEntry::Kind::OpenInBrowser, 0});
    }
    return entries;
}

}  // namespace quillmark::shell
