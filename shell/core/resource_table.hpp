#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::shell {

// A raster image handed to a page as a resource: 4 bytes a pixel, red, green, blue, alpha.
struct ImageResource {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Resources that commands hand to pages by id, kept per web view until the page closes them or
// its window goes. Thread-safe.
class ResourceTable {
  public:
    // A page cannot hold more than this many at once: each one costs memory on our side.
    static constexpr size_t kMaxPerWebView = 256;

    // Nothing when the web view already holds the most it may.
    std::optional<uint32_t> add(const std::string& webview,
                                std::shared_ptr<const ImageResource> image);
    std::shared_ptr<const ImageResource> image(const std::string& webview, uint32_t id) const;
    bool close(const std::string& webview, uint32_t id);
    void drop(const std::string& webview);

  private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<const ImageResource>> m_images;
    std::map<std::string, size_t> m_counts;
    uint32_t m_next_id = 1;
};

}  // namespace quillmark::shell
