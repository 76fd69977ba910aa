#pragma once

#include <exception>
#include <string>
#include <utility>

#include "base/log.hpp"

namespace quillmark::shell::toolkit {

// Runs code that the toolkit or the engine calls into. An exception must never unwind through
// their C frames: it is caught here, logged at error level, and `on_failure` (which must not
// throw) gives the caller's answer for a failure. Gives whether `action` completed.
template <typename Action, typename OnFailure>
bool guarded(const char* where, Action&& action, OnFailure&& on_failure) noexcept {
    std::string reason;
    try {
        std::forward<Action>(action)();
        return true;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an unknown exception";
    }
    try {
        log::error(std::string(where) + " failed: " + reason);
    } catch (...) {
    }
    std::forward<OnFailure>(on_failure)();
    return false;
}

template <typename Action>
bool guarded(const char* where, Action&& action) noexcept {
    return guarded(where, std::forward<Action>(action), [] {});
}

}  // namespace quillmark::shell::toolkit
