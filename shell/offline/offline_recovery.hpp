#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "shell/events.hpp"

namespace quillmark::shell {

class AppCore;
struct WindowEntry;

// The windows whose page could not be reached: our page in place of theirs, and their next
// attempts on the way (each window's OfflineRetry says when), on a timer, when the network
// comes back and when the window comes to the front.
class OfflineRecovery {
  public:
    explicit OfflineRecovery(AppCore& core) : m_core(core) {}
    OfflineRecovery(const OfflineRecovery&) = delete;
    OfflineRecovery& operator=(const OfflineRecovery&) = delete;

    // A load of the window's page failed for a reason of the network.
    void page_unreachable(const std::shared_ptr<WindowEntry>& entry, const std::string& url,
                          NetworkFailure failure);
    // The window came to the front: its page is tried again if it could not be reached.
    void brought_to_front(const std::shared_ptr<WindowEntry>& entry);

  private:
    // Loads a window's page that could not be reached again, unless a load is under way.
    void try_again(const std::shared_ptr<WindowEntry>& entry);
    void try_again_after(const std::shared_ptr<WindowEntry>& entry,
                         std::chrono::milliseconds delay);

    AppCore& m_core;
    bool m_watching_network = false;
};

}  // namespace quillmark::shell
