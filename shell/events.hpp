#pragma once

#include <string>
#include <string_view>

namespace quillmark::shell {

// Events the shell itself emits to pages are named with this prefix.
inline constexpr std::string_view kEventPrefix = "quillmark://";
// Sent to a window's page when the window is asked to close; a page that listens for it keeps
// its window open.
inline constexpr std::string_view kCloseRequestedEvent = "quillmark://close-requested";

struct PageLoadEvent {
    // Started: the engine has committed a navigation. Finished: it has finished loading the page.
    // A load that fails produces no finished event.
    enum class Kind { Started, Finished };

    std::string url;
    Kind kind;
};

// Why a page could not be reached, as far as the user can do something about it.
enum class NetworkFailure { Offline, NameNotFound, Refused, NoAnswer, Secure, Other };

struct RunEvent {
    enum class Kind {
        // A window was asked to close (`label` names it); it closes unless its page listens
        // for the close-requested event.
        CloseRequested,
        // The last window is gone; a callback may keep the loop running with prevent_exit().
        ExitRequested,
        // The loop has ended.
        Exit,
        // The desktop activated the running application again (another launch of it, say);
        // `has_visible_windows` tells whether any of its windows is shown.
        Reopen,
    };

    Kind kind;
    int code = 0;
    bool exit_prevented = false;
    std::string label;
    bool has_visible_windows = false;

    void prevent_exit() { exit_prevented = true; }
};

}  // namespace quillmark::shell
