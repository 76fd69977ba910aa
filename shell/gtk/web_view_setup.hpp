#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "config/context.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

// A window's web view as its definition makes it: its settings, its background and the scripts
// every page of it gets.
namespace quillmark::shell::gtk {

// The script world of the message channel's relay, apart from the page's own.
inline constexpr const char* kChannelWorld = "quillmark-channel";

GdkRGBA to_rgba(const config::Color& color);

// A new web view of `web_context` with the definition's settings, showing `content`'s scripts.
GtkWidget* create_web_view(const config::WindowDefinition& def, WebKitWebContext* web_context,
                           WebKitUserContentManager* content);

// The message channel, then `scripts` in their order, in every page's top frame; the channel's
// relay in its own world; and the engine's refusals every frame needs.
void add_page_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts,
                      const std::string& channel_relay);

}  // namespace quillmark::shell::gtk
