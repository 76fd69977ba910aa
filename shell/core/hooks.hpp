#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/core/app_handle.hpp"
#include "shell/events.hpp"

namespace quillmark::shell {

class App;

// What the application asks to hear of while it runs: its pages' loads, the end of the window
// set-up pass (an error ends the launch), and the run events.
using PageLoadHook = std::function<void(WebView&, const PageLoadEvent&)>;
using SetupHook = std::function<std::optional<std::string>(App&)>;
using RunEventCallback = std::function<void(const AppHandle&, RunEvent&)>;

}  // namespace quillmark::shell
