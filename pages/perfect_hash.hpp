#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// A minimal perfect hash over a fixed set of keys, in the hash-and-displace style: one seed,
// buckets of about four keys, and one displacement pair a bucket. Built once by the page-store
// generator (or by a test for its own small store); looked up with one hash, one displacement
// and a final exact key comparison by the caller.
namespace quillmark::pages::perfect_hash {

struct Displacement {
    uint32_t first = 0, second = 0;
};

struct KeyHashes {
    uint32_t bucket, f1, f2;
};

constexpr KeyHashes hash(uint64_t seed, std::string_view key) {
    uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (char c : key) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    // Final avalanche so that every output bit depends on every input bit.
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ull;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dull;
    h ^= h >> 33;
    return {static_cast<uint32_t>(h >> 42), static_cast<uint32_t>(h >> 21) & 0x1fffff,
            static_cast<uint32_t>(h) & 0x1fffff};
}

constexpr size_t slot_of(const KeyHashes& h, Displacement d, size_t count) {
    return (h.f2 + static_cast<uint64_t>(d.first) * h.f1 + d.second) % count;
}

struct Layout {
    uint64_t seed = 0;
    std::vector<Displacement> displacements;
    // slots[s] is the index, in key order, of the key that hashes to slot s.
    std::vector<uint32_t> slots;
};

// Gives nothing only for an empty key set or duplicate keys.
std::optional<Layout> build(std::span<const std::string_view> keys);

// The slot for `key` in a layout; the caller compares the key found there.
inline size_t lookup(uint64_t seed, std::span<const Displacement> displacements, size_t count,
                     std::string_view key) {
    KeyHashes h = hash(seed, key);
    return slot_of(h, displacements[h.bucket % displacements.size()], count);
}

}  // namespace quillmark::pages::perfect_hash
