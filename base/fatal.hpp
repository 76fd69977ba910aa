#pragma once

#include <string_view>

namespace quillmark {

// Exit status of a fatal failure before the event loop runs.
inline constexpr int kStartupFailureStatus = 101;
// Exit status of a fatal failure while the event loop handles the launch.
inline constexpr int kLaunchFailureStatus = 1;

// Writes the whole of `text` to standard error, unbuffered, with no allocation: safe where the
// process is about to end.
void write_to_standard_error(std::string_view text);

// Writes one line to standard error and ends the process at once: no exit handlers, no
// clean-up, so that no half-built window or thread outlives the report.
[[noreturn]] void fatal(int status, std::string_view message);

}  // namespace quillmark
