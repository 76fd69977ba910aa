#include "shell/offline/offline_recovery.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/url.hpp"
#include "shell/core/app_core.hpp"
#include "shell/offline/offline_page.hpp"

namespace quillmark::shell {

void OfflineRecovery::page_unreachable(const std::shared_ptr<WindowEntry>& entry,
                                       const std::string& url, NetworkFailure failure) {
    Backend* backend = m_core.backend();
    if (!backend || !entry->native) return;
    // Only the network's pages: a local page that fails is a fault of ours, not the network's.
    auto target = parse_absolute_url(url);
    if (!target || (target->scheme != "http" && target->scheme != "https")) return;
    auto delay = entry->offline.failed(m_core.now());
    if (log::enabled()) {
        log::debug("the page of window " + entry->label + " could not be reached (" +
                   std::string(failure_reason(failure)) + "); trying again in " +
                   std::to_string(delay.count()) + " ms");
    }
    if (const pages::PageStore* store = m_core.context().page_store) {
        if (auto page = offline_page(*store, url, failure, delay)) {
            // Our page replaces the document, and the document's listeners go with it.
            m_core.events().forget(entry->label);
            entry->native->show_unreachable_page(*page, url);
        }
    }
    if (!std::exchange(m_watching_network, true)) {
        backend->watch_network([core = m_core.weak_from_this()] {
            auto live = core.lock();
            if (!live) return;
            for (const auto& window : live->windows().entries()) {
                if (window->native && window->offline.network_back())
                    live->offline().try_again(window);
            }
        });
    }
    try_again_after(entry, delay);
}

void OfflineRecovery::brought_to_front(const std::shared_ptr<WindowEntry>& entry) {
    if (entry->offline.focused(m_core.now())) try_again(entry);
}

void OfflineRecovery::try_again_after(const std::shared_ptr<WindowEntry>& entry,
                                      std::chrono::milliseconds delay) {
    Backend* backend = m_core.backend();
    if (!backend) return;
    backend->post_to_loop_after(
        delay, [core = m_core.weak_from_this(), weak_entry = std::weak_ptr(entry)] {
            auto live = core.lock();
            auto window = weak_entry.lock();
            if (!live || !window || live->windows().find(window->label) != window) return;
            if (!window->native || !window->offline.timer_due(live->now())) return;
            // A load under way (the user's own, say) ends in a page or another failure; until then
            // the timer only looks again.
            if (window->native->is_loading()) {
                live->offline().try_again_after(window, OfflineRetry::kFirstDelay);
                return;
            }
            live->offline().try_again(window);
        });
}

void OfflineRecovery::try_again(const std::shared_ptr<WindowEntry>& entry) {
    if (!entry->native || entry->native->is_loading()) return;
    entry->offline.attempted(m_core.now());
    // The web view's address is still the page that could not be reached: a reload tries it.
    entry->native->reload();
}

}  // namespace quillmark::shell
