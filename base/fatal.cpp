/*
 * Reports a fatal error with raw writes and then ends the process, bypassing stream buffers and
 * exit handlers.
 */
#include "base/fatal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillmark {

void write_to_standard_error(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        // A failed write ends the attempt, so an unusable standard error cannot keep the process
        // from exiting.
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void fatal(int status, std::string_view message) {
    write_to_standard_error(std::string(message) + '\n');
    std::_Exit(status);
}

}  // namespace quillmark
