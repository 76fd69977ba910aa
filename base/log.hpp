#pragma once

#include <functional>
#include <string_view>

namespace quillmark::log {

enum class Level { Debug, Info, Warn, Error };

// Diagnostics go to whatever sink is installed; the program installs none, so they cost a
// branch and are never shown. Tests install a sink to observe fallbacks and failures.
using Sink = std::function<void(Level, std::string_view)>;

void set_sink(Sink sink);
bool enabled();
void write(Level level, std::string_view message);

inline void debug(std::string_view message) {
    write(Level::Debug, message);
}
inline void error(std::string_view message) {
    write(Level::Error, message);
}

}  // namespace quillmark::log
