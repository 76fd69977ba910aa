#pragma once

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;

// Tells when the system's network monitor reports that the network became available or that
// connectivity became full: the moments a page that could not be reached is worth another try.
// UI thread only; the watch ends with the object.
class NetworkWatch {
  public:
    explicit NetworkWatch(std::function<void()> reachable);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

  private:
    void changed();

    std::function<void()> m_reachable;
    GObjectPtr<GNetworkMonitor> m_monitor;
    std::vector<SignalConnection> m_signals;  // undone before the monitor goes
    bool m_available = false;
    bool m_full = false;
};

}  // namespace quillmark::shell::gtk
