#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "shell/core/builder.hpp"

namespace quillmark::app {

// The whole start-up: takes the stop signals first, then builds the shell and the application
// context and runs the event loop.
// Does not return; every fatal failure ends the process with its report on standard error.
[[noreturn]] void run();

// Registers the program's only plugin of its own: the link opener, with its click interceptor.
void register_plugins(shell::Builder& builder);

// The set-up hook: starts the detached fallback reveal thread.
std::optional<std::string> setup(shell::App& app);

inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "context-builder";

// Runs `build` on a new thread with an 8 MiB stack and waits for it. A thread that cannot be
// started, or a build that throws, ends the process with status 101.
config::Context build_context_on_thread(const std::function<config::Context()>& build);

}  // namespace quillmark::app
