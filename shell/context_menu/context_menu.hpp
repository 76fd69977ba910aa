#pragma once

#include <cstddef>
#include <iterator>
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

// Whether an item is kept in the menu shown.
enum class ContextKept { Always, InDebugBuild, Never };

struct ContextActionRule {
    ContextAction action;
    ContextKept kept;
};

// Every item, in the order of ContextAction, and whether the engine's does what it says in this
// program. New windows never open, so the items that ask for one would do nothing; the engine's
// download items begin downloads that no script world saw a person ask for, which are
// cancelled, so the program's own take their place (see decide_context_menu); the element
// inspector is a developer's tool, kept out of a release build; no grammar is checked; and the
// engine's "Ignore Spelling" never reaches the spelling library, so the word would stay marked.
inline constexpr ContextActionRule kContextActions[] = {
    {ContextAction::Separator, ContextKept::Always},
    {ContextAction::OpenLink, ContextKept::Always},
    {ContextAction::OpenLinkInNewWindow, ContextKept::Never},
    {ContextAction::DownloadLink, ContextKept::Never},
    {ContextAction::CopyLinkAddress, ContextKept::Always},
    {ContextAction::OpenImageInNewWindow, ContextKept::Never},
    {ContextAction::DownloadImage, ContextKept::Never},
    {ContextAction::CopyImage, ContextKept::Always},
    {ContextAction::CopyImageAddress, ContextKept::Always},
    {ContextAction::OpenFrameInNewWindow, ContextKept::Never},
    {ContextAction::Back, ContextKept::Always},
    {ContextAction::Forward, ContextKept::Always},
    {ContextAction::Stop, ContextKept::Always},
    {ContextAction::Reload, ContextKept::Always},
    {ContextAction::Copy, ContextKept::Always},
    {ContextAction::Cut, ContextKept::Always},
    {ContextAction::Paste, ContextKept::Always},
    {ContextAction::Delete, ContextKept::Always},
    {ContextAction::SelectAll, ContextKept::Always},
    {ContextAction::InputMethods, ContextKept::Always},
    {ContextAction::Unicode, ContextKept::Always},
    {ContextAction::SpellingGuess, ContextKept::Always},
    {ContextAction::NoGuessesFound, ContextKept::Always},
    {ContextAction::IgnoreSpelling,
     ContextKept::Never},  // chosen, it never reaches the spelling library
    {ContextAction::LearnSpelling, ContextKept::Always},  // the program's own item in its place
    {ContextAction::IgnoreGrammar, ContextKept::Never},
    {ContextAction::Font, ContextKept::Always},
    {ContextAction::Bold, ContextKept::Always},
    {ContextAction::Italic, ContextKept::Always},
    {ContextAction::Underline, ContextKept::Always},
    {ContextAction::Outline, ContextKept::Always},
    {ContextAction::InspectElement, ContextKept::InDebugBuild},
    {ContextAction::OpenVideoInNewWindow, ContextKept::Never},
    {ContextAction::OpenAudioInNewWindow, ContextKept::Never},
    {ContextAction::CopyVideoAddress, ContextKept::Always},
    {ContextAction::CopyAudioAddress, ContextKept::Always},
    {ContextAction::ToggleMediaControls, ContextKept::Always},
    {ContextAction::ToggleMediaLoop, ContextKept::Always},
    {ContextAction::EnterVideoFullscreen, ContextKept::Always},
    {ContextAction::Play, ContextKept::Always},
    {ContextAction::Pause, ContextKept::Always},
    {ContextAction::Mute, ContextKept::Always},
    {ContextAction::DownloadVideo, ContextKept::Never},
    {ContextAction::DownloadAudio, ContextKept::Never},
    {ContextAction::InsertEmoji, ContextKept::Always},
    {ContextAction::PasteAsPlainText, ContextKept::Always},
    {ContextAction::Other, ContextKept::Never},  // unknown here
};

constexpr bool lists_every_context_action_in_order() {
    for (std::size_t i = 0; i < std::size(kContextActions); ++i)
        if (static_cast<std::size_t>(kContextActions[i].action) != i) return false;
    return std::size(kContextActions) == static_cast<std::size_t>(ContextAction::Other) + 1;
}
static_assert(lists_every_context_action_in_order(),
              "kContextActions misses or misorders an action");

// Whether the item is kept, after kContextActions.
bool keeps_context_action(ContextAction action, bool release_build);

// Whether a link to `uri` can be handed to the desktop's browser or mail program: an http, https
// or mailto address.
bool opens_in_browser(std::string_view uri);

// Whether what `uri` names can be saved from the menu: a web address, or a blob: or data: one
// the page made.
bool saves_from_menu(std::string_view uri);

// One item of the menu shown: the engine's item at `index`, the program's own "Open Link in
// Browser", the program's own "Learn Spelling" in place of the engine's at `index` (the
// engine's never hands its word to the spelling library), or the program's own download item in
// place of the engine's at `index`, which saves the link, image, video or audio it names.
struct MenuEntry {
    enum class Kind { Engine, OpenInBrowser, LearnSpelling, Download };
    Kind kind = Kind::Engine;
    std::size_t index = 0;
    bool operator==(const MenuEntry&) const = default;
};

// What the download items would save: the link's, the image's, and the video's or audio's
// address.
struct Saveable {
    std::string_view link, image, media;
};

// The context menu to show for the engine's `items`, in their order: the items this program
// keeps, "Open Link in Browser" after the engine's link items when `link_uri` opens in a browser,
// the program's download items in place of the engine's for what `saveable` has that can be
// saved from the menu (none without it), and separators only between groups (never first, last
// or twice in a row). Empty: show none.
std::vector<MenuEntry> decide_context_menu(std::span<const ContextAction> items,
                                           std::string_view link_uri, bool release_build,
                                           const Saveable* saveable = nullptr);

}  // namespace quillmark::shell
