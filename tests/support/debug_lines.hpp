/*
 * Gathers debug-level log text through the log sink into a list that tests query by prefix, with
 * one mutex guarding the list between the two.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace quillmark::testing {

// Records what the shell says at debug level while it lives.
class DebugLines {
  public:
    DebugLines() {
        log::set_sink([this](log::Level level, std::string_view text) {
            if (level != log::Level::Debug) return;
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
        });
    }
    // The sink captures `this`, so it is replaced before the members it writes to are destroyed.
    ~DebugLines() { log::set_sink(nullptr); }
    // A copy's destructor would clear the sink while the original still records.
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    std::vector<std::string> starting(std::string_view prefix) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const std::string& line : m_lines)
            if (line.starts_with(prefix)) found.push_back(line);
        return found;
    }
    // Takes no lock itself: starting() locks the mutex, which is not recursive.
    size_t count(std::string_view prefix) const { return starting(prefix).size(); }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace quillmark::testing
