#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/core/backend.hpp"

namespace quillmark::shell::gtk {

// The label of the program's own item, with its mnemonic.
inline constexpr const char* kOpenInBrowserLabel = "Open Link in _Browser";
// The name of its action, by which a test tells it from the engine's items.
inline constexpr const char* kOpenInBrowserAction = "open-link-in-browser";

// The label and action name of the program's own "Learn Spelling".
inline constexpr const char* kLearnSpellingLabel = "_Learn Spelling";
inline constexpr const char* kLearnSpellingAction = "learn-spelling";

// Puts the engine's context menu of `view` in the shape this program shows (see
// decide_context_menu): a link is handed to the desktop's browser through `services`, and a
// misspelled word is learned into the spelling library's personal word list. Gives whether the
// menu is to be shown at all.
bool shape_context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                        std::shared_ptr<PlatformServices> services);

}  // namespace quillmark::shell::gtk
