/*
 * Keeps the map from labels to windows behind one mutex. Lookups and lists hand out shared
 * pointers or copies, so callers work on them after the lock is released, and an entry may have
 * left the registry by then.
 */
#include "shell/core/window_registry.hpp"

namespace quillmark::shell {

std::shared_ptr<WindowEntry> WindowRegistry::find(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

bool WindowRegistry::add(std::shared_ptr<WindowEntry> entry) {
    std::lock_guard lock(m_mutex);
    // Copied before the entry is moved into the map, since the label lives inside the entry.
    std::string label = entry->label;
    return m_windows.emplace(std::move(label), std::move(entry)).second;
}

bool WindowRegistry::remove(const std::shared_ptr<WindowEntry>& entry) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(entry->label);
    // A different window may have taken the label since; it stays registered. The result below
    // reports emptiness whether or not anything was erased.
    if (it != m_windows.end() && it->second == entry) m_windows.erase(it);
    return m_windows.empty();
}

std::vector<std::string> WindowRegistry::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    // The map is sorted, so the labels come in alphabetical order, not in order of creation.
    for (const auto& [label, entry] : m_windows) labels.push_back(label);
    return labels;
}

std::vector<std::shared_ptr<WindowEntry>> WindowRegistry::entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<WindowEntry>> entries;
    entries.reserve(m_windows.size());
    for (const auto& [label, entry] : m_windows) entries.push_back(entry);
    return entries;
}

std::vector<std::shared_ptr<WindowEntry>> WindowRegistry::take_all() {
    std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> windows;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out in one step, so other threads see either the full registry or an empty one,
        // and the list is built without holding the lock.
        windows.swap(m_windows);
    }
    std::vector<std::shared_ptr<WindowEntry>> entries;
    for (auto& [label, entry] : windows) entries.push_back(std::move(entry));
    return entries;
}

}  // namespace quillmark::shell
