#pragma once

#include <chrono>

#include "product/product.hpp"
#include "shell/core/app.hpp"

namespace quillmark::app {

inline constexpr std::string_view kSplashLabel = product::kSplashLabel;
inline constexpr std::string_view kMainLabel = product::kMainLabel;
inline constexpr std::chrono::seconds kFallbackDelay{15};

// Closes the splash window if it is still there, then shows and focuses the main window.
// Harmless to run again: a later run finds no splash window and only shows and focuses.
void reveal_main(const shell::AppHandle& app);

// Reveals on every finished load of the main window's page; ignores everything else.
void on_page_load(shell::WebView& web_view, const shell::PageLoadEvent& event);

// The run-event callback. Never keeps the application from ending. When the desktop activates
// the running program again (a second launch), brings the main window forward if it is shown,
// restoring it when minimised; before the reveal it changes nothing, so the hidden main window
// stays hidden until the reveal.
void on_run_event(const shell::AppHandle& app, shell::RunEvent& event);

// The body of the fallback reveal thread: one sleep, one reveal, whether or not the page has
// loaded by then. It names itself so that it can be told apart.
void fallback_reveal(shell::AppHandle app, std::chrono::nanoseconds delay);
inline constexpr const char* kFallbackThreadName = "fallback-reveal";

}  // namespace quillmark::app
