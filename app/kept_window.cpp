/*
 * Carries the main window's size, maximised state and zoom from one run to the next. Size and
 * maximised state are written into the window's definition, so they must be restored before the
 * window is built from it, while zoom is set on the live window. On a close request or at exit the
 * live window is read back and saved to the given file.
 */
#include "app/kept_window.hpp"

#include <algorithm>
#include <atomic>

#include "app/reveal.hpp"
#include "base/log.hpp"
#include "shell/core/user_folders.hpp"

namespace quillmark::app {
namespace {

const std::string kGroup(kMainLabel);

}  // namespace

std::string kept_window_file() {
    return shell::kept_window_file(
        shell::folders::app_config_directory(std::string(product::kIdentifier)));
}

void restore_main_window(config::Context& context, const shell::KeptWindow& kept) {
    for (auto& definition : context.config.app.windows) {
        if (definition.label != kMainLabel) continue;
        if (kept.size) {
            // A kept width of 500 under a minimum of 800 gives 800; with no minimum the floor is
            // 1.
            definition.width = std::max<double>(kept.size->width, definition.min_width.value_or(1));
            definition.height =
                std::max<double>(kept.size->height, definition.min_height.value_or(1));
        }
        definition.maximized = kept.maximized;
    }
}

void restore_main_zoom(const shell::AppHandle& app, const shell::KeptWindow& kept) {
    if (!kept.zoom) return;
    if (auto main = app.get_window(kMainLabel)) main->set_zoom(*kept.zoom);
}

void keep_main_window(const shell::AppHandle& app, const shell::RunEvent& event,
                      const std::string& file) {
    bool closing = event.kind == shell::RunEvent::Kind::CloseRequested && event.label == kMainLabel;
    if (!closing && event.kind != shell::RunEvent::Kind::Exit) return;
    // If the window is already gone at exit, the state saved on its close request stands.
    auto main = app.get_window(kMainLabel);
    if (!main) return;
    auto info = main->info();
    // A main window never shown (the program ended before the reveal) has nothing new to keep;
    // and its maximised state is only asked for, not yet the window manager's.
    if (!info || !info->visible) return;
    shell::KeptWindow kept;
    // Without a positive width and height the size stays empty, so no zero size is recorded.
    if (info->restored_width > 0 && info->restored_height > 0)
        kept.size = shell::WindowSize{info->restored_width, info->restored_height};
    kept.maximized = info->maximized;
    kept.zoom = info->zoom;
    if (auto error = shell::save_kept_window(file, kGroup, kept)) {
        // exchange returns the old value, so of all calls in the process just the first failure is
        // logged.
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) log::error("the main window's state is not kept: " + *error);
    }
}

}  // namespace quillmark::app
