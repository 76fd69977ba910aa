/*
 * Calls back when the system's network monitor goes from unavailable to available, or from lesser
 * connectivity to full. The constructor records both states, then connects two signals that lead
 * to the same comparison. Each signal compares fresh readings with the recorded ones, so a loss or
 * a repeated signal calls nothing.
 */
#include "shell/offline/gtk/network_watch.hpp"

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

using toolkit::guarded;

NetworkWatch::NetworkWatch(std::function<void()> reachable)
    : m_reachable(std::move(reachable)),
      m_monitor(GObjectPtr<GNetworkMonitor>::borrow(g_network_monitor_get_default())) {
    // Read before the signals are connected, so that a network already up at the start does not
    // count as one that came back.
    m_available = g_network_monitor_get_network_available(m_monitor.get());
    m_full = g_network_monitor_get_connectivity(m_monitor.get()) == G_NETWORK_CONNECTIVITY_FULL;
    m_signals.emplace_back(
        m_monitor.get(),
        g_signal_connect(m_monitor.get(), "network-changed",
                         G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer self) {
                             guarded("a network change",
                                     [&] { static_cast<NetworkWatch*>(self)->changed(); });
                         }),
                         this));
    m_signals.emplace_back(m_monitor.get(),
                           g_signal_connect(m_monitor.get(), "notify::connectivity",
                                            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                                guarded("a network change", [&] {
                                                    static_cast<NetworkWatch*>(self)->changed();
                                                });
                                            }),
                                            this));
}

NetworkWatch::~NetworkWatch() = default;

void NetworkWatch::changed() {
    bool available = g_network_monitor_get_network_available(m_monitor.get());
    bool full = g_network_monitor_get_connectivity(m_monitor.get()) == G_NETWORK_CONNECTIVITY_FULL;
    // Only a rise counts: with the network available throughout, going from a portal to full
    // connectivity makes the second half true.
    bool reachable = (available && !m_available) || (full && !m_full);
    // Recorded before the callback runs, so that a signal arriving during it does not report the
    // same rise again.
    m_available = available;
    m_full = full;
    if (reachable && m_reachable) m_reachable();
}

}  // namespace quillmark::shell::gtk
