#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quillmark::shell {

// The items an engine puts in a web view's context menu, by what they do.
enum class ContextAction {
    Separator,
    OpenLink,  // in the frame the link is in
    OpenLinkInNewWindow,
    DownloadLink,
    CopyLinkAddress,
    OpenImageInNewWindow,
    DownloadImage,
    CopyImage,
    CopyImageAddress,
    OpenFrameInNewWindow,
    Back,
    Forward,
    Stop,
    Reload,
    Copy,
    Cut,
    Paste,
    Delete,
    SelectAll,
    InputMethods,
    Unicode,
    SpellingGuess,
    NoGuessesFound,
    IgnoreSpelling,
    LearnSpelling,
    IgnoreGrammar,
    Font,
    Bold,
    Italic,
    Underline,
    Outline,
    InspectElement,
    OpenVideoInNewWindow,
    OpenAudioInNewWindow,
    CopyVideoAddress,
    CopyAudioAddress,
    ToggleMediaControls,
    ToggleMediaLoop,
    EnterVideoFullscreen,
    Play,
    Pause,
    Mute,
    DownloadVideo,
    DownloadAudio,
    InsertEmoji,
    PasteAsPlainText,
    // An item of the engine's that is none of the above (an application's own, or one a later
    // engine adds): what it does here is unknown.
    Other,
};

// Whether the item does what it says in this program. New windows never open and downloads are
// always cancelled, so the items that ask for either would do nothing; the element inspector is
// a developer's tool, kept out of a release build; and no grammar is checked.
bool keeps_context_action(ContextAction action, bool release_build);

// Whether a link to `uri` can be handed to the desktop's browser or mail program: an http, https
// or mailto address.
bool opens_in_browser(std::string_view uri);

// One item of the menu shown: the engine's item at `index`, the program's own "Open Link in
// Browser", or the program's own "Learn Spelling" in place of the engine's at `index` (the
// engine's never hands its word to the spelling library).
struct MenuEntry {
    enum class Kind { Engine, OpenInBrowser, LearnSpelling };
    Kind kind = Kind::Engine;
    std::size_t index = 0;
    bool operator==(const MenuEntry&) const = default;
};

// The context menu to show for the engine's `items`, in their order: the items this program
// keeps, "Open Link in Browser" after the engine's link items when `link_uri` opens in a browser,
// and separators only between groups (never first, last or twice in a row). Empty: show none.
std::vector<MenuEntry> decide_context_menu(std::span<const ContextAction> items,
                                           std::string_view link_uri, bool release_build);

}  // namespace quillmark::shell
