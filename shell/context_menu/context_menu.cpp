#include "shell/context_menu/context_menu.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace quillmark::shell {

bool keeps_context_action(ContextAction action, bool release_build) {
    switch (action) {
        case ContextAction::OpenLinkInNewWindow:
        case ContextAction::OpenImageInNewWindow:
        case ContextAction::OpenFrameInNewWindow:
        case ContextAction::OpenVideoInNewWindow:
        case ContextAction::OpenAudioInNewWindow:
        case ContextAction::DownloadLink:
        case ContextAction::DownloadImage:
        case ContextAction::DownloadVideo:
        case ContextAction::DownloadAudio:
        case ContextAction::IgnoreGrammar:
        case ContextAction::Other:
            return false;
        // The engine offers it, but chosen it never reaches the spelling library: the word stays
        // marked, and only for this run could it be ignored at all.
        case ContextAction::IgnoreSpelling:
            return false;
        case ContextAction::InspectElement:
            return !release_build;
        case ContextAction::Separator:
        case ContextAction::OpenLink:
        case ContextAction::CopyLinkAddress:
        case ContextAction::CopyImage:
        case ContextAction::CopyImageAddress:
        case ContextAction::Back:
        case ContextAction::Forward:
        case ContextAction::Stop:
        case ContextAction::Reload:
        case ContextAction::Copy:
        case ContextAction::Cut:
        case ContextAction::Paste:
        case ContextAction::Delete:
        case ContextAction::SelectAll:
        case ContextAction::InputMethods:
        case ContextAction::Unicode:
        case ContextAction::SpellingGuess:
        case ContextAction::NoGuessesFound:
        case ContextAction::LearnSpelling:  // the program's own item in its place
        case ContextAction::Font:
        case ContextAction::Bold:
        case ContextAction::Italic:
        case ContextAction::Underline:
        case ContextAction::Outline:
        case ContextAction::CopyVideoAddress:
        case ContextAction::CopyAudioAddress:
        case ContextAction::ToggleMediaControls:
        case ContextAction::ToggleMediaLoop:
        case ContextAction::EnterVideoFullscreen:
        case ContextAction::Play:
        case ContextAction::Pause:
        case ContextAction::Mute:
        case ContextAction::InsertEmoji:
        case ContextAction::PasteAsPlainText:
            return true;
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
