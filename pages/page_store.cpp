#include "pages/page_store.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillmark::pages {
namespace {

constexpr size_t kWindow = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<Bytes> decode_stream(std::span<const uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    Bytes out;
    out.reserve(std::max<size_t>(stored.size(), 1));
    const uint8_t* input = stored.data();
    size_t input_left = stored.size();
    while (true) {
        size_t window_in = std::min(input_left, kWindow);
        const uint8_t* next_in = input;
        size_t available_in = window_in;
        uint8_t* next_out = out.room(kWindow);
        size_t available_out = kWindow;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        out.commit(kWindow - available_out);
        size_t consumed = window_in - available_in;
        input += consumed;
        input_left -= consumed;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not one complete stream.
                if (input_left != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (input_left == 0) return std::nullopt;  // truncated
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

PageStore::PageStore(std::span<const StoredPage> entries, uint64_t seed,
                     std::span<const perfect_hash::Displacement> displacements, std::span<const uint32_t> slots,
                     std::span<const std::string_view> global_hashes, std::span<const PolicyHashes> page_hashes)
    : m_entries(entries),
      m_seed(seed),
      m_displacements(displacements),
      m_slots(slots),
      m_global_hashes(global_hashes),
      m_page_hashes(page_hashes) {}

PageStore PageStore::from_streams(std::vector<std::pair<std::string, std::string>> stored) {
    struct Owned {
        std::vector<std::pair<std::string, std::string>> data;
        std::vector<StoredPage> entries;
        perfect_hash::Layout layout;
    };
    auto owned = std::make_shared<Owned>();
    owned->data = std::move(stored);
    std::vector<std::string_view> keys;
    for (const auto& [key, bytes] : owned->data) {
        owned->entries.push_back(
            {key, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())});
        keys.push_back(key);
    }
    if (auto layout = perfect_hash::build(keys)) owned->layout = std::move(*layout);
    PageStore store(owned->entries, owned->layout.seed, owned->layout.displacements, owned->layout.slots);
    store.m_owned = owned;
    return store;
}

std::optional<Bytes> PageStore::get(std::string_view key) const {
    if (m_entries.empty() || m_displacements.empty()) return std::nullopt;
    size_t slot = perfect_hash::lookup(m_seed, m_displacements, m_entries.size(), key);
    const StoredPage& entry = m_entries[m_slots[slot]];
    if (entry.key != key) return std::nullopt;
    return decode_stream(entry.stored);
}

std::vector<std::string_view> PageStore::policy_hashes(std::string_view key) const {
    std::vector<std::string_view> hashes(m_global_hashes.begin(), m_global_hashes.end());
    for (const PolicyHashes& page : m_page_hashes) {
        if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

std::string page_key(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "/" + std::string(path);
}

}  // namespace quillmark::pages
