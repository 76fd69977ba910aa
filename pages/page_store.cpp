#include "pages/page_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace quillmark::pages {
namespace {

constexpr size_t kWindow = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool read(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i, ++m_bit) {
            if (m_bit / 8 >= m_bytes.size()) return false;
            value |= static_cast<uint32_t>((m_bytes[m_bit / 8] >> (m_bit % 8)) & 1) << i;
        }
        return true;
    }
    // Skips to the next byte boundary; the skipped bits must be zero.
    bool align() {
        while (m_bit % 8 != 0) {
            uint32_t bit;
            if (!read(1, bit) || bit != 0) return false;
        }
        return true;
    }
    size_t byte_offset() const { return m_bit / 8; }
    void skip_bytes(size_t count) { m_bit += count * 8; }

  private:
    std::span<const uint8_t> m_bytes;
    size_t m_bit = 0;
};

struct StoredBlock {
    size_t offset, length;
};

// The meta-blocks of a stream made only of uncompressed meta-blocks and an empty last one, the
// form the page-store generator gives images. Such a stream decodes to its blocks' bytes as they
// stand, so it can skip the general decoder and its ring buffer. Nothing for any other stream.
std::optional<std::vector<StoredBlock>> stored_blocks(std::span<const uint8_t> stream) {
    BitReader bits(stream);
    uint32_t value;
    // Window size: only its encoding matters here, except for the one code that RFC 7932
    // reserves. The decoder rejects it (it also opens the large-window format, which the decoder
    // is not asked to accept), so such a stream must not get through here either.
    if (!bits.read(1, value)) return std::nullopt;
    if (value == 1) {
        if (!bits.read(3, value)) return std::nullopt;
        if (value == 0 && (!bits.read(3, value) || value == 1)) return std::nullopt;
    }
    std::vector<StoredBlock> blocks;
    while (true) {
        uint32_t last;
        if (!bits.read(1, last)) return std::nullopt;
        if (last) {
            uint32_t empty;
            if (!bits.read(1, empty) || !empty || !bits.align()) return std::nullopt;
            if (bits.byte_offset() != stream.size()) return std::nullopt;
            return blocks;
        }
        uint32_t nibbles;
        if (!bits.read(2, nibbles) || nibbles == 3) return std::nullopt;  // metadata block
        nibbles += 4;
        uint32_t length_minus_one;
        if (!bits.read(static_cast<int>(nibbles * 4), length_minus_one)) return std::nullopt;
        if (nibbles > 4 && (length_minus_one >> ((nibbles - 1) * 4)) == 0) return std::nullopt;
        uint32_t uncompressed;
        if (!bits.read(1, uncompressed) || !uncompressed || !bits.align()) return std::nullopt;
        size_t length = size_t{length_minus_one} + 1;
        if (stream.size() - bits.byte_offset() < length) return std::nullopt;
        blocks.push_back({bits.byte_offset(), length});
        bits.skip_bytes(length);
    }
}

}  // namespace

std::optional<Bytes> decode_stream(std::span<const uint8_t> stored, size_t max_size) {
    if (auto blocks = stored_blocks(stored)) {
        size_t total = 0;
        for (const StoredBlock& block : *blocks) total += block.length;
        if (total > max_size) return std::nullopt;
        Bytes out;
        out.reserve(std::max<size_t>(stored.size(), 1));
        // Straight from the stored bytes into the output: no window is needed when nothing is
        // decoded, and one copy per block runs several times faster than 4 KiB steps.
        for (const StoredBlock& block : *blocks) {
            std::memcpy(out.room(block.length), stored.data() + block.offset, block.length);
            out.commit(block.length);
        }
        return out;
    }
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    Bytes out;
    out.reserve(std::max<size_t>(stored.size(), 1));
    const uint8_t* input = stored.data();
    size_t input_left = stored.size();
    while (true) {
        size_t window_in = std::min(input_left, kWindow);
        // One byte of room past the bound tells a stream that ends right at it from one that
        // goes on; the output never grows further than that.
        size_t headroom = max_size - out.size();
        size_t window_out = headroom < kWindow ? headroom + 1 : kWindow;
        const uint8_t* next_in = input;
        size_t available_in = window_in;
        uint8_t* next_out = out.room(window_out);
        size_t available_out = window_out;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.commit(window_out - available_out);
        if (out.size() > max_size) return std::nullopt;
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
                     std::span<const perfect_hash::Displacement> displacements,
                     std::span<const uint32_t> slots,
                     std::span<const std::string_view> global_hashes,
                     std::span<const PolicyHashes> page_hashes)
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
    PageStore store(owned->entries, owned->layout.seed, owned->layout.displacements,
                    owned->layout.slots);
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
