#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/core/backend.hpp"

namespace quillmark::shell::gtk {

// The label of the program's own item, with its mnemonic.
inline constexpr const char* kOpenInBrowserLabel = "Open Link in _Browser";
// The name of its action, by which a test tells it from the engine's items.
inline constexpr const char* kOpenInBrowserAction = "open-link-in-browser";

// The label and action name of the program's own "Learn Spelling".
inline constexpr const char* kLearnSpellingLabel = "_Learn Spelling";
inline constexpr const char* kLearnSpellingAction = "learn-spelling";

// The action names of the program's own download items, by what they save.
inline constexpr const char* kDownloadLinkAction = "download-link";
inline constexpr const char* kDownloadImageAction = "download-image";
inline constexpr const char* kDownloadMediaAction = "download-media";

// Puts the engine's context menu of `view` in the shape this program shows (see
// decide_context_menu): a link is handed to the desktop's browser through `services`, a
// misspelled word is learned into the spelling library's personal word list, and what a
// download item names is handed to `download` (no download items without one). Gives whether
// the menu is to be shown at all.
bool shape_context_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                        std::shared_ptr<PlatformServices> services,
                        std::function<void(const std::string&)> download = nullptr);

}  // namespace quillmark::shell::gtk
