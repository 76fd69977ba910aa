/*
 * Turns the context menu WebKit proposes into the one this program shows. shape_context_menu
 * translates the engine's items into ContextAction values, gathers the addresses under the pointer
 * from the hit test, lets decide_context_menu choose, then empties the menu and refills it from
 * the entries it gets back. Entries of the program's own become menu items backed by a
 * GSimpleAction, whose signal closure owns the data it needs. That data has to outlive
 * shape_context_menu, because an item is chosen after the function has returned. Learning a word
 * goes further: it runs a script in the page and finishes in a second callback.
 */
#include "shell/context_menu/gtk/web_context_menu.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "shell/context_menu/context_menu.hpp"
#include "shell/spelling/gtk/spell_checking.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::out;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

#ifdef NDEBUG
// Follows NDEBUG, the macro that also turns assert off. Passed to decide_context_menu, it settles
// the items marked InDebugBuild in kContextActions, such as InspectElement.
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// Maps an engine item to the toolkit-free ContextAction that decide_context_menu works on.
// Separators are asked about first because their stock action is NO_ACTION: the switch would turn
// them into Other, which kContextActions never keeps, and the groups of the menu would run
// together.
ContextAction context_action(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return ContextAction::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
        case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
            return ContextAction::Other;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
            return ContextAction::OpenLink;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return ContextAction::OpenLinkInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            return ContextAction::DownloadLink;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            return ContextAction::CopyLinkAddress;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            return ContextAction::OpenImageInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            return ContextAction::DownloadImage;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
            return ContextAction::CopyImage;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
            return ContextAction::CopyImageAddress;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return ContextAction::OpenFrameInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return ContextAction::Back;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return ContextAction::Forward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return ContextAction::Stop;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return ContextAction::Reload;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return ContextAction::Copy;
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return ContextAction::Cut;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return ContextAction::Paste;
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            return ContextAction::Delete;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return ContextAction::SelectAll;
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            return ContextAction::InputMethods;
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            return ContextAction::Unicode;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            return ContextAction::SpellingGuess;
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            return ContextAction::NoGuessesFound;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            return ContextAction::IgnoreSpelling;
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return ContextAction::LearnSpelling;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return ContextAction::IgnoreGrammar;
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
            return ContextAction::Font;
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
            return ContextAction::Bold;
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
            return ContextAction::Italic;
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
            return ContextAction::Underline;
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
            return ContextAction::Outline;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return ContextAction::InspectElement;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
            return ContextAction::OpenVideoInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            return ContextAction::OpenAudioInNewWindow;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
            return ContextAction::CopyVideoAddress;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
            return ContextAction::CopyAudioAddress;
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
            return ContextAction::ToggleMediaControls;
        case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
            return ContextAction::ToggleMediaLoop;
        case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
            return ContextAction::EnterVideoFullscreen;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
            return ContextAction::Play;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
            return ContextAction::Pause;
        case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
            return ContextAction::Mute;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
            return ContextAction::DownloadVideo;
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            return ContextAction::DownloadAudio;
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return ContextAction::InsertEmoji;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            return ContextAction::PasteAsPlainText;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a stock action added to WebKit's headers. A value unknown at build time, from a newer
    // library at run time, lands here and is dropped as Other.
    return ContextAction::Other;
}

// What the item's action needs when chosen, freed with the action.
struct BrowserLink {
    // The address is a copy of its own, since the string it came from is a local of
    // shape_context_menu and is gone by the time the item is chosen. The shared pointer keeps the
    // services alive as long as the action, and may be null.
    std::string uri;
    std::shared_ptr<PlatformServices> services;
};

// The link handed over as the link opener hands over an address: to the desktop's default
// handler for its scheme, as one argument, in a session of its own.
GObjectPtr<GSimpleAction> open_in_browser_action(std::string uri,
                                                 std::shared_ptr<PlatformServices> services) {
    // g_simple_action_new returns a reference that belongs to the caller, so it is adopted; taking
    // a further one would leak the action and, with it, the closure data.
    auto action =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kOpenInBrowserAction, nullptr));
    // The closure owns the BrowserLink: GObject runs the last lambda when the handler goes away,
    // at the latest with the action, chosen or not. The unary plus turns the captureless lambda
    // into a plain function pointer, which the G_CALLBACK cast needs.
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* link = static_cast<BrowserLink*>(data);
            guarded("opening a link in the browser", [&] {
                // Without services the item is still shown, and choosing it does nothing.
                if (!link->services) return;
                // A value returned here is the text of a failure. It goes to the debug log and
                // nowhere else, so the person sees no message.
                if (auto failure = link->services->open_uri(link->uri, std::nullopt))
                    log::debug("the link did not open in the browser: " + *failure);
            });
        }),
        new BrowserLink{std::move(uri), std::move(services)},
        [](gpointer data, GClosure*) { delete static_cast<BrowserLink*>(data); }, GConnectFlags{});
    return action;
}

// The word the context menu was asked for: the selection, or else the word around the caret,
// which the engine puts where the menu was asked for, in a text field as much as in the
// document (whose selection does not reach into a field). No more than a word's length is read
// (kMaxLearnedWord bytes are at most as many UTF-16 units). It runs in a script world of its
// own, where the page's replacements of the DOM's functions are not seen.
constexpr const char* kSpellingWorld = "quillmark-spelling";
// With the caret at 5 in "a mispeled word", start walks back to 2 and end forward to 10, giving
// "mispeled". Each walk stops after 101 units, so a huge text is not scanned, and a run longer
// than 100 gives an empty string instead of a fragment. A selection is cut at 101 units, one more
// than the limit, so that an overlong one still arrives overlong and is not mistaken for a whole
// word. Fields without a numeric selectionStart, such as checkboxes, take the document's branch.
constexpr const char* kWordScript = R"((() => {
  const field = document.activeElement;
  let text, at;
  if (typeof field?.selectionStart === 'number' && typeof field.value === 'string') {
    if (field.selectionEnd > field.selectionStart)
      return field.value.substring(field.selectionStart,
                                   Math.min(field.selectionEnd, field.selectionStart + 101));
    text = field.value;
    at = field.selectionStart;
  } else {
    const selection = getSelection();
    if (!selection.isCollapsed) return String(selection).slice(0, 101);
    if (selection.focusNode?.nodeType !== Node.TEXT_NODE) return '';
    text = selection.focusNode.data;
    at = selection.focusOffset;
  }
  const part = /[\p{L}\p{M}\p{N}'\u2019]/u;
  let start = at, end = at;
  while (start > 0 && at - start <= 100 && part.test(text[start - 1])) start--;
  while (end < text.length && end - at <= 100 && part.test(text[end])) end++;
  return end - start <= 100 ? text.slice(start, end) : '';
})())";

// Learns the word the menu was asked for. Read from the page when the item is chosen, since the
// page may have changed it meanwhile: whatever it is, it is checked before it is kept.
GObjectPtr<GSimpleAction> learn_spelling_action(WebKitWebView* view) {
    // The action holds the view weakly, so a menu that lingers does not keep a closed view alive.
    auto action =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kLearnSpellingAction, nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* weak = static_cast<GWeakRef*>(data);
            // g_weak_ref_get gives a strong reference or null in one step. Adopting it keeps the
            // view alive through the call below and releases it when the handler ends.
            auto live =
                GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(weak)));
            if (!live) return;
            // The length of -1 means the script ends at its null byte. The evaluation is
            // asynchronous and gets no user data: the callback works from `source` alone, so the
            // action and its weak reference may already be gone when the result arrives.
            webkit_web_view_evaluate_javascript(
                live.get(), kWordScript, -1, kSpellingWorld, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer) {
                    guarded("learning a word", [&] {
                        GErrorPtr error;
                        auto value =
                            GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                                WEBKIT_WEB_VIEW(source), result, out(error)));
                        // A failed evaluation gives no value, and a result that is not a string is
                        // no word; both end here quietly, with the error's text unused. An empty
                        // string, the script's answer when there is no word at the caret, passes
                        // on to learn_word.
                        if (!value || !jsc_value_is_string(value.get())) return;
                        GCharPtr word(jsc_value_to_string(value.get()));
                        learn_word(webkit_web_view_get_context(WEBKIT_WEB_VIEW(source)),
                                   word ? word.get() : "");
                    });
                },
                nullptr);
        }),
        [view] {
            // GObject records the address of a GWeakRef in the object it watches, so it must not
            // be moved or copied once initialised. That is why it sits on the heap and travels as
            // a pointer.
            auto* weak = new GWeakRef;
            g_weak_ref_init(weak, view);
            return weak;
        }(),
        [](gpointer data, GClosure*) {
            // Clearing comes before the delete: it unregisters the address from the view, which
            // would otherwise write to freed memory when it is disposed of.
            auto* weak = static_cast<GWeakRef*>(data);
            g_weak_ref_clear(weak);
            delete weak;
        },
        GConnectFlags{});
    return action;
}

// Saves what the item names, as the person asked from the menu.
struct MenuDownload {
    // Both members are owned by the action's closure, so the item can be chosen after
    // shape_context_menu and its strings are gone.
    std::string uri;
    std::function<void(const std::string&)> download;
};

// Builds the action behind one download item. `download` must not be empty, since calling an empty
// std::function throws; shape_context_menu meets this by offering `saveable` only when it was
// given a function.
GObjectPtr<GSimpleAction> download_action(const char* name, std::string uri,
                                          std::function<void(const std::string&)> download) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* item = static_cast<MenuDownload*>(data);
            guarded("a download from the context menu", [&] { item->download(item->uri); });
        }),
        new MenuDownload{std::move(uri), std::move(download)},
        [](gpointer data, GClosure*) { delete static_cast<MenuDownload*>(data); }, GConnectFlags{});
    return action;
}

}  // namespace

// The order matters: collect the items, decide, remove everything, then append. Nothing is changed
// in the menu until the decision is made.
bool shape_context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                        std::shared_ptr<PlatformServices> services,
                        std::function<void(const std::string&)> download) {
    // The two vectors run in parallel: MenuEntry::index is a position in both, giving the item to
    // put back from one and what it does from the other.
    std::vector<GObjectPtr<WebKitContextMenuItem>> items;
    std::vector<ContextAction> actions;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* engine_item = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        // The list and its items belong to the menu. The reference held here is what lets an item
        // survive webkit_context_menu_remove_all and be appended again.
        items.push_back(GObjectPtr<WebKitContextMenuItem>::borrow(engine_item));
        actions.push_back(context_action(engine_item));
    }
    // The hit test may be null, and a URI may be too. Null is turned into an empty string below,
    // because constructing a std::string from a null pointer is undefined.
    const char* link_uri = hit && webkit_hit_test_result_context_is_link(hit)
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
    // The address as the page resolved it, the one the engine's own link items act on.
    const std::string link = link_uri ? link_uri : "";
    // Image and media addresses serve downloads alone, so they are not asked for without
    // `download`; the link's is needed either way, for the browser item. On an image inside a link
    // both are filled, and each download item takes its own.
    const char* image_uri = download && hit && webkit_hit_test_result_context_is_image(hit)
                                ? webkit_hit_test_result_get_image_uri(hit)
                                : nullptr;
    const char* media_uri = download && hit && webkit_hit_test_result_context_is_media(hit)
                                ? webkit_hit_test_result_get_media_uri(hit)
                                : nullptr;
    const std::string image = image_uri ? image_uri : "";
    const std::string media = media_uri ? media_uri : "";
    // Saveable holds views, not copies, so the three strings must stay alive and unchanged while
    // decide_context_menu reads them.
    const Saveable saveable{link, image, media};
    std::vector<MenuEntry> entries =
        decide_context_menu(actions, link, kReleaseBuild, download ? &saveable : nullptr);
    // For an https link and the items OpenLink, OpenLinkInNewWindow, Separator, Reload, the
    // entries are engine 0, the browser item, engine 2 and engine 3. The menu is rebuilt in that
    // order, so an item of the program's own needs no position beyond its place in the list.
    webkit_context_menu_remove_all(menu);
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::Engine) {
            webkit_context_menu_append(menu, items[entry.index].get());
        } else if (entry.kind == MenuEntry::Kind::Download) {
            // The engine item being replaced tells which address, label and action name the new
            // one gets.
            ContextAction what = actions[entry.index];
            // Video and audio share one action name and one address, as a hit test has a single
            // media URI; their labels alone differ.
            const char* name = what == ContextAction::DownloadLink    ? kDownloadLinkAction
                               : what == ContextAction::DownloadImage ? kDownloadImageAction
                                                                      : kDownloadMediaAction;
            const char* label = what == ContextAction::DownloadLink    ? "_Download Linked File"
                                : what == ContextAction::DownloadImage ? "Download _Image"
                                : what == ContextAction::DownloadVideo ? "Download _Video"
                                                                       : "Download _Audio";
            const std::string& uri = what == ContextAction::DownloadLink    ? link
                                     : what == ContextAction::DownloadImage ? image
                                                                            : media;
            // The address and the function are copied, not moved, because a later entry of the
            // same menu may need them again.
            auto action = download_action(name, uri, download);
            // A new menu item starts with a floating reference, which the menu takes over when it
            // is appended, so nothing is released here. The item keeps its own reference to the
            // action, and the local one can end with this block.
            webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                                 G_ACTION(action.get()), label, nullptr));
        } else if (entry.kind == MenuEntry::Kind::LearnSpelling) {
            auto action = learn_spelling_action(view);
            webkit_context_menu_append(
                menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                                kLearnSpellingLabel, nullptr));
        } else {
            auto action = open_in_browser_action(link, services);
            webkit_context_menu_append(
                menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                                kOpenInBrowserLabel, nullptr));
        }
    }
    // With no entries the menu has already been emptied, and false tells the caller not to show
    // it.
    return !entries.empty();
}

}  // namespace quillmark::shell::gtk
