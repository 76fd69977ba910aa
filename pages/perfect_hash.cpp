/*
 * Searches for a seed and displacements that give each key its own slot, with exactly as many
 * slots as keys. Each seed is a fresh attempt: keys are hashed into buckets, buckets are placed
 * one by one, and the first seed that places them all wins. lookup repeats the same bucket and
 * slot arithmetic, so the two must stay in step.
 */
#include "pages/perfect_hash.hpp"

#include <algorithm>
#include <set>

namespace quillmark::pages::perfect_hash {

std::optional<Layout> build(std::span<const std::string_view> keys) {
    size_t count = keys.size();
    if (count == 0) return std::nullopt;
    // Equal keys hash alike under every seed, so no search could separate them.
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != count) return std::nullopt;
    // Rounds up: 5 keys give 2 buckets.
    size_t buckets = (count + 3) / 4;
    for (uint64_t seed = 0; seed < 1u << 20; ++seed) {
        std::vector<std::vector<uint32_t>> members(buckets);
        std::vector<KeyHashes> hashes;
        for (uint32_t i = 0; i < count; ++i) {
            hashes.push_back(hash(seed, keys[i]));
            members[hashes.back().bucket % buckets].push_back(i);
        }
        std::vector<size_t> order(buckets);
        for (size_t b = 0; b < buckets; ++b) order[b] = b;
        // Large buckets need several free slots at once, so they go first, while the table is
        // emptiest.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });

        Layout layout{seed, std::vector<Displacement>(buckets),
                      std::vector<uint32_t>(count, UINT32_MAX)};
        bool placed_all = true;
        for (size_t bucket : order) {
            bool placed = false;
            // Slots are taken modulo count, so larger displacements would only repeat these.
            for (uint32_t d1 = 0; d1 < count && !placed; ++d1) {
                for (uint32_t d2 = 0; d2 < count && !placed; ++d2) {
                    std::vector<size_t> slots;
                    for (uint32_t key : members[bucket]) {
                        size_t slot = slot_of(hashes[key], {d1, d2}, count);
                        // A slot held by an earlier bucket or by this one ends the attempt. The
                        // list then stays short, and the layout is not touched.
                        if (layout.slots[slot] != UINT32_MAX ||
                            std::find(slots.begin(), slots.end(), slot) != slots.end())
                            break;
                        slots.push_back(slot);
                    }
                    if (slots.size() != members[bucket].size()) continue;
                    for (size_t k = 0; k < slots.size(); ++k)
                        layout.slots[slots[k]] = members[bucket][k];
                    layout.displacements[bucket] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) return layout;
    }
    return std::nullopt;
}

}  // namespace quillmark::pages::perfect_hash
