/*
 * Stores images under web view label and id together, so an id finds nothing under another label.
 * The count per web view changes with the images under the same lock, which keeps the limit in add
 * exact. Lookups return shared ownership: an image in use outlives its close or drop.
 */
#include "shell/core/resource_table.hpp"

namespace quillmark::shell {

std::optional<uint32_t> ResourceTable::add(const std::string& webview,
                                           std::shared_ptr<const ImageResource> image) {
    std::lock_guard lock(m_mutex);
    size_t& count = m_counts[webview];
    if (count >= kMaxPerWebView) return std::nullopt;
    uint32_t id = m_next_id++;
    m_images.emplace(std::make_pair(webview, id), std::move(image));
    ++count;
    return id;
}

std::shared_ptr<const ImageResource> ResourceTable::image(const std::string& webview,
                                                          uint32_t id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_images.find({webview, id});
    return it == m_images.end() ? nullptr : it->second;
}

bool ResourceTable::close(const std::string& webview, uint32_t id) {
    std::lock_guard lock(m_mutex);
    if (m_images.erase({webview, id}) == 0) return false;
    // Removing the entry at zero keeps finished labels from piling up.
    if (--m_counts[webview] == 0) m_counts.erase(webview);
    return true;
}

void ResourceTable::drop(const std::string& webview) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_images, [&](const auto& entry) { return entry.first.first == webview; });
    m_counts.erase(webview);
}

}  // namespace quillmark::shell
