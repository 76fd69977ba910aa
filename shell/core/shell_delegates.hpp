#pragma once

#include <memory>

#include "shell/core/backend.hpp"

namespace quillmark::shell {

class AppCore;
struct WindowEntry;

// What a window's platform events do in the shell. It holds the application and the window
// weakly: the native window that owns it may report a last event while either is going.
std::unique_ptr<WindowDelegate> make_window_delegate(std::weak_ptr<AppCore> core,
                                                     std::weak_ptr<WindowEntry> entry);

// What the menu's application items and the desktop's activations do in the shell.
std::unique_ptr<ApplicationDelegate> make_application_delegate(std::weak_ptr<AppCore> core);

}  // namespace quillmark::shell
