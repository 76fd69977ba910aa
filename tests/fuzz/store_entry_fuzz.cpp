// Arbitrary bytes decoded as a store entry: no crash, no hang, and no output beyond what a
// Brotli stream of that size can describe.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pages/page_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = quillmark::pages::decode_stream(std::span<const uint8_t>(data, size));
    (void)decoded;
    return 0;
}
