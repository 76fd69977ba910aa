#pragma once

#include <memory>
#include <vector>

#include "shell/core/event_hub.hpp"
#include "shell/core/plugin.hpp"

namespace quillmark::shell {

// The shell's own plugins, in registration order: app, event, image, menu, path, resources,
// webview, window. The event plugin hands the pages' listeners to `events`.
std::vector<std::unique_ptr<Plugin>> builtin_plugins(EventHub& events);

}  // namespace quillmark::shell
