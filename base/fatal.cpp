#include "base/fatal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillmark {

void fatal(int status, std::string_view message) {
    std::string line(message);
    line += '\n';
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    std::_Exit(status);
}

}  // namespace quillmark
