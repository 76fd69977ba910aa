#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/backend.hpp"
#include "shell/offline/offline_retry.hpp"

namespace quillmark::shell {

// One window of the application, named by its label.
struct WindowEntry {
    std::string label;
    std::string title;
    uint64_t order = 0;     // creation order
    bool zoomable = false;  // the zoom items act on its page
    // Owned and touched on the UI thread only; reset when the window is destroyed.
    std::unique_ptr<NativeWindow> native;
    // When the window's page, which could not be reached, is tried again. UI thread only.
    OfflineRetry offline;
};

// The live windows by label. Any thread may look a window up; the lock is held only for the
// lookup itself, never while a window is used.
class WindowRegistry {
  public:
    std::shared_ptr<WindowEntry> find(std::string_view label) const;
    // False when a window of that label is already registered.
    bool add(std::shared_ptr<WindowEntry> entry);
    // Removes `entry` if it is still the one registered under its label; gives whether the
    // registry is empty afterwards.
    bool remove(const std::shared_ptr<WindowEntry>& entry);
    std::vector<std::string> labels() const;
    std::vector<std::shared_ptr<WindowEntry>> entries() const;
    // Empties the registry and gives what it held.
    std::vector<std::shared_ptr<WindowEntry>> take_all();

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> m_windows;
};

}  // namespace quillmark::shell
