/*
 * Keeps the listeners by event name and reaches pages by running scripts in them. listen and
 * unlisten change the table and then tell the page; emit looks the event up and hands each page
 * the ids to call. An event whose last listener goes is removed from the table.
 */
#include "shell/core/event_hub.hpp"

#include <algorithm>

#include "bridge/scripts.hpp"

namespace quillmark::shell {

uint32_t EventHub::listen(const std::string& webview, const std::string& event, uint32_t handler,
                          const nlohmann::json& target) {
    // One counter serves all events and web views, so an id alone identifies a listener in
    // unlisten.
    uint32_t id = m_next_id++;
    m_listeners[event].push_back({id, webview});
    run_script(webview, bridge::add_listener_script(event, id, target, handler));
    return id;
}

void EventHub::unlisten(const std::string& webview, const std::string& event, uint32_t id) {
    if (auto found = m_listeners.find(event); found != m_listeners.end()) {
        std::erase_if(found->second, [id](const Listener& l) { return l.id == id; });
        if (found->second.empty()) m_listeners.erase(found);
    }
    run_script(webview, bridge::remove_listener_script(event, id));
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload,
                    const std::optional<std::string>& target) const {
    auto found = m_listeners.find(event);
    if (found == m_listeners.end()) return;
    // Grouped so that a page gets one script per event: listeners 1 and 3 in "main" and 2 in
    // "side" give main [1, 3] and side [2].
    std::map<std::string, std::vector<uint32_t>> ids_by_webview;
    for (const Listener& listener : found->second) {
        if (!target || listener.webview == *target)
            ids_by_webview[listener.webview].push_back(listener.id);
    }
    for (const auto& [webview, ids] : ids_by_webview)
        run_script(webview, bridge::deliver_event_script(event, payload, ids));
}

bool EventHub::has_listener(const std::string& event, const std::string& webview) const {
    auto found = m_listeners.find(event);
    if (found == m_listeners.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const Listener& listener) { return listener.webview == webview; });
}

void EventHub::forget(const std::string& webview) {
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        std::erase_if(it->second, [&](const Listener& l) { return l.webview == webview; });
        // Erasing gives the next valid iterator; advancing an erased one would be undefined.
        it = it->second.empty() ? m_listeners.erase(it) : std::next(it);
    }
}

// A script for a page is run in the main frame of the web view's window, if it still has one.
void EventHub::run_script(const std::string& webview, const std::string& script) const {
    // Listeners may outlast their window until forget is called, so a missing window is skipped
    // silently.
    if (auto entry = m_windows.find(webview); entry && entry->native)
        entry->native->evaluate_script(script);
}

}  // namespace quillmark::shell
