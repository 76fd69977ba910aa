#pragma once

#include <string>

namespace quillmark::shell {

struct PageLoadEvent {
    // Started: the engine has committed a navigation. Finished: it has finished loading the page.
    // A load that fails produces no finished event.
    enum class Kind { Started, Finished };

    std::string url;
    Kind kind;
};

struct RunEvent {
    enum class Kind {
        // The last window is gone; a callback may keep the loop running with prevent_exit().
        ExitRequested,
        // The loop has ended.
        Exit,
    };

    Kind kind;
    int code = 0;
    bool exit_prevented = false;

    void prevent_exit() { exit_prevented = true; }
};

}  // namespace quillmark::shell
