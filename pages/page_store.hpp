#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pages/perfect_hash.hpp"

namespace quillmark::pages {

struct PolicyHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

struct StoredPage {
    std::string_view key;             // "/splash.html": one leading "/", case-sensitive
    std::span<const uint8_t> stored;  // one complete Brotli stream
};

// The table of local pages compiled into the program, immutable. Every lookup decodes its entry
// anew; nothing is cached.
class PageStore {
  public:
    // The store generated from pages/dist at build time.
    static const PageStore& compiled();
    // A store over `stored` (key, Brotli stream) pairs, in that order; for tests and tools.
    static PageStore from_streams(std::vector<std::pair<std::string, std::string>> stored);

    // The decoded bytes under exactly `key`, or nothing when the key is absent or its stream
    // fails to decode.
    std::optional<Bytes> get(std::string_view key) const;
    // (key, stored bytes) in table order, without decoding.
    std::span<const StoredPage> entries() const { return m_entries; }
    // The content-security-policy hashes for a page: the global ones and the page's own. None in
    // this build: no policy is configured.
    std::vector<std::string_view> policy_hashes(std::string_view key) const;

    PageStore(std::span<const StoredPage> entries, uint64_t seed,
              std::span<const perfect_hash::Displacement> displacements,
              std::span<const uint32_t> slots, std::span<const std::string_view> global_hashes = {},
              std::span<const PolicyHashes> page_hashes = {});

  private:
    std::span<const StoredPage> m_entries;
    uint64_t m_seed;
    std::span<const perfect_hash::Displacement> m_displacements;
    std::span<const uint32_t> m_slots;
    std::span<const std::string_view> m_global_hashes;
    std::span<const PolicyHashes> m_page_hashes;
    std::shared_ptr<const void> m_owned;  // storage of a store built at run time
};

// The most one entry may decode to. The pages are far smaller; the bound is there because a few
// bytes of Brotli can describe gigabytes, and a damaged entry must not take all memory.
inline constexpr size_t kMaxDecodedSize = size_t{64} << 20;

// Decodes one complete Brotli stream through 4,096-byte input and output windows, writing
// straight into a buffer reserved at the stored size. Nothing on any decoding error, nor when the
// stream decodes to more than `max_size` bytes.
std::optional<Bytes> decode_stream(std::span<const uint8_t> stored,
                                   size_t max_size = kMaxDecodedSize);

// "/" + path unless the path already starts with "/"; nothing else is normalised.
std::string page_key(std::string_view path);

}  // namespace quillmark::pages
