#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmark::tools {

// Writes `text` to `path` through a temporary file renamed into place: a run that fails half way
// must not leave a truncated output newer than its inputs, which the next build would take for a
// finished one.
inline void write_output(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path temporary = path;
    temporary += ".partial";
    // Some failures leave errno unset; they still must not pass for success.
    auto last_error = [] { return errno != 0 ? errno : EIO; };
    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    int error = file ? 0 : last_error();
    if (file) {
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = last_error();
        // Buffered bytes are only known to be written once the file is closed.
        if (std::fclose(file) != 0 && error == 0) error = last_error();
        if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
        if (error != 0) std::remove(temporary.c_str());
    }
    if (error != 0) {
        throw std::runtime_error(path.string() + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace quillmark::tools
