/*
 * Checks how the engine's proposed context menu is turned into the one shown. The first two tests
 * fix the separate decisions: which engine actions survive in a release or debug build, and which
 * addresses may be handed to the browser. The last one feeds whole item lists through
 * decide_context_menu, where those decisions meet the placing of the program's own items and the
 * tidying of separators. Each resulting menu is flattened into short strings, so that order,
 * origin and index are compared at once.
 */
#include "shell/context_menu/context_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::shell {
namespace {

using enum ContextAction;

// An item is removed when it would do here what the program does not: open a window of the
// engine's own, begin a download nobody is known to have asked for (the program's own download
// items take their place), or ignore what cannot be ignored for good; so is one of unknown
// purpose.
// The inspector is the debug build's alone. Every other item of the engine's stays.
TEST(ContextMenu, EveryEngineItemIsKeptOrRemovedByWhatItDoesHere) {
    // Holds the exceptions only. An action found in none of these sets is expected to stay, so a
    // newly added one that should go must be listed here as well.
    const std::vector<std::pair<const char*, std::set<ContextAction>>> removed = {
        {"a window of the engine's own",
         {OpenLinkInNewWindow, OpenImageInNewWindow, OpenFrameInNewWindow, OpenVideoInNewWindow,
          OpenAudioInNewWindow}},
        {"the engine's download", {DownloadLink, DownloadImage, DownloadVideo, DownloadAudio}},
        {"ignoring for this run only", {IgnoreSpelling, IgnoreGrammar}},
        {"of unknown purpose", {Other}},
    };
    // Walks the enumeration by number, which relies on its values running without gaps from 0 and
    // on Other being the last. An action placed after Other would not be tested.
    for (int value = 0; value <= static_cast<int>(Other); ++value) {
        auto action = static_cast<ContextAction>(value);
        std::string why = "kept";
        for (const auto& [what, actions] : removed) {
            if (actions.count(action)) why = what;
        }
        SCOPED_TRACE("action " + std::to_string(value) + ": " + why);
        bool kept = why == "kept";
        // The second argument is true for a release build. InspectElement is in none of the sets
        // above, so it counts as kept, and this extra condition is what expects it to vanish from
        // a release.
        EXPECT_EQ(keeps_context_action(action, true), kept && action != InspectElement);
        EXPECT_EQ(keeps_context_action(action, false), kept);
    }
}

TEST(ContextMenu, OnlyWebAndMailAddressesOpenInTheBrowser) {
    // The scheme is matched without regard to case, but it must be complete and stand at the very
    // start: a leading space, a line feed inside it or a missing scheme all refuse the address.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/", true},
        {"http://127.0.0.1:8080/a?b#c", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:someone@example.com", true},
        {"MailTo:someone@example.com", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"tel:+15550100", false},
        {"ftp://example.com/", false},
        {"data:text/html,<p>x", false},
        {"blob:https://example.com/uuid", false},
        {"quillmark://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
        {"https", false},
        {"//example.com/", false},
        {" https://example.com/", false},
        {"https\n://example.com/", false},
    };
    for (const auto& [uri, opens] : cases) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(opens_in_browser(uri), opens);
    }
}

// Each case names the engine's items and the menu expected: "#n" is the engine's item n, "B" the
// program's own "Open Link in Browser", "D#n" the program's own download item in place of n.
TEST(ContextMenu, TheMenuShownForTheEnginesItems) {
    struct Case {
        const char* what;
        std::vector<ContextAction> items;
        // Empty when the menu was not opened on a link; no browser item is expected then.
        std::string link;
        bool release;
        std::vector<std::string> shown;
        // What the program's download items would save; none offered when absent.
        std::optional<Saveable> saveable = std::nullopt;
    };
    // The browser item follows the last link item kept, ahead of the separator after it, or comes
    // first if the engine offered no link items. A run of separators shrinks to its first: in the
    // case with ten items, 1 and 6 are removed downloads, so 0, 2 and 9 would stand at an end, 5
    // and 7 repeat 4, and only 3, 4 and 8 remain. The strings of Saveable serve the link, the
    // image and the media in that order; the video and audio items both draw on the third.
    const std::vector<Case> cases = {
        {"a web link",
         {OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLinkAddress},
         "https://example.com/",
         true,
         {"#0", "#3", "B"}},
        {"a mail link",
         {OpenLink, CopyLinkAddress},
         "mailto:a@example.com",
         true,
         {"#0", "#1", "B"}},
        {"a script link: no browser item",
         {OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLinkAddress},
         "javascript:void(0)",
         true,
         {"#0", "#3"}},
        {"a file link: no browser item",
         {OpenLink, CopyLinkAddress},
         "file:///tmp/x",
         true,
         {"#0", "#1"}},
        {"a linked image",
         {OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLinkAddress, Separator,
          OpenImageInNewWindow, DownloadImage, CopyImage, CopyImageAddress},
         "https://example.com/",
         true,
         {"#0", "#3", "B", "#4", "#7", "#8"}},
        {"an image",
         {OpenImageInNewWindow, DownloadImage, CopyImage, CopyImageAddress},
         "",
         true,
         {"#2", "#3"}},
        {"a video",
         {ToggleMediaControls, ToggleMediaLoop, EnterVideoFullscreen, Separator, Play, Mute,
          Separator, OpenVideoInNewWindow, DownloadVideo, CopyVideoAddress},
         "",
         true,
         {"#0", "#1", "#2", "#3", "#4", "#5", "#6", "#9"}},
        {"a blank area, release",
         {Back, Forward, Reload, Separator, InspectElement},
         "",
         true,
         {"#0", "#1", "#2"}},
        {"a blank area, debug",
         {Back, Forward, Reload, Separator, InspectElement},
         "",
         false,
         {"#0", "#1", "#2", "#3", "#4"}},
        {"only what is removed: nothing shown",
         {OpenFrameInNewWindow, Separator, InspectElement},
         "",
         true,
         {}},
        {"nothing", {}, "", true, {}},
        {"separators never first, last or twice",
         {Separator, DownloadImage, Separator, Copy, Separator, Separator, DownloadLink, Separator,
          SelectAll, Separator},
         "",
         true,
         {"#3", "#4", "#8"}},
        {"a misspelled word",
         {SpellingGuess, SpellingGuess, Separator, IgnoreSpelling, LearnSpelling, Separator, Cut,
          Copy, Paste, Delete, Separator, SelectAll, Separator, InputMethods, Unicode},
         "",
         true,
         {"#0", "#1", "#2", "L#4", "#5", "#6", "#7", "#8", "#9", "#10", "#11", "#12", "#13",
          "#14"}},
        {"an item of unknown purpose", {Other, Copy}, "", true, {"#1"}},
        {"a web link without the engine's link items",
         {Copy},
         "https://example.com/",
         true,
         {"B", "#0"}},
        {"a web link that can be saved",
         {OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLinkAddress},
         "https://example.com/",
         true,
         {"#0", "D#2", "#3", "B"},
         Saveable{"https://example.com/", "", ""}},
        {"a script link is never saved",
         {OpenLink, OpenLinkInNewWindow, DownloadLink, CopyLinkAddress},
         "javascript:void(0)",
         true,
         {"#0", "#3"},
         Saveable{"javascript:void(0)", "", ""}},
        {"a file link is never saved",
         {OpenLink, DownloadLink, CopyLinkAddress},
         "file:///etc/passwd",
         true,
         {"#0", "#2"},
         Saveable{"file:///etc/passwd", "", ""}},
        {"a linked image the page made",
         {OpenLink, DownloadLink, CopyLinkAddress, Separator, OpenImageInNewWindow, DownloadImage,
          CopyImage},
         "https://example.com/",
         true,
         {"#0", "D#1", "#2", "B", "#3", "D#5", "#6"},
         Saveable{"https://example.com/", "blob:https://example.com/1", ""}},
        {"a video and an audio",
         {Play, Separator, DownloadVideo, DownloadAudio, CopyVideoAddress},
         "",
         true,
         {"#0", "#1", "D#2", "D#3", "#4"},
         Saveable{"", "", "data:video/mp4,x"}},
        {"no download items without anything to save",
         {DownloadLink, DownloadImage, DownloadVideo, Copy},
         "",
         true,
         {"#3"},
         Saveable{"", "", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        // An absent Saveable is passed as a null pointer, which must give the same menu as one
        // whose strings are all empty: no download items.
        for (const MenuEntry& entry :
             decide_context_menu(c.items, c.link, c.release, c.saveable ? &*c.saveable : nullptr)) {
            // The index is a position in the engine's list, not in the menu shown, so it keeps its
            // value when earlier items are dropped: with items 1 and 2 of a web link removed, the
            // next entry is still "#3".
            std::string index = "#" + std::to_string(entry.index);
            // The browser item has no engine item behind it, so its index is left out of the
            // comparison. "L" marks the learn-spelling entry, which has a kind of its own but
            // still carries the engine's index.
            shown.push_back(entry.kind == MenuEntry::Kind::OpenInBrowser   ? "B"
                            : entry.kind == MenuEntry::Kind::LearnSpelling ? "L" + index
                            : entry.kind == MenuEntry::Kind::Download      ? "D" + index
                                                                           : index);
        }
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace quillmark::shell
