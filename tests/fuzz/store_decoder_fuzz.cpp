// Arbitrary bytes through the page store's decoder and through libbrotli's one-shot decoder: both
// must accept the same streams and give the same bytes. Both outputs are bounded, so a stream
// that expands without end costs one refusal, not the machine's memory.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pages/page_store.hpp"

namespace {

// Far below the store's own bound, which the decoder honours alike: a stream that expands to the
// bound costs little, so the runs stay fast, and inputs of the usual maximum length can reach it
// even on the path of uncompressed blocks.
constexpr size_t kBound = size_t{32} << 10;

// libbrotli's one-shot call accepts bytes after the end of the stream, which the store refuses:
// an entry is exactly one stream. The streaming call tells where the stream ends.
bool is_one_whole_stream(std::span<const uint8_t> input, std::vector<uint8_t>& scratch) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) __builtin_trap();
    size_t available_in = input.size();
    const uint8_t* next_in = input.data();
    size_t available_out = scratch.size();
    uint8_t* next_out = scratch.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    BrotliDecoderDestroyInstance(decoder);
    return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    auto decoded = quillmark::pages::decode_stream(input, kBound);

    static std::vector<uint8_t> expected(kBound);
    size_t expected_size = expected.size();
    bool library_ok = BrotliDecoderDecompress(size, data, &expected_size, expected.data()) ==
                      BROTLI_DECODER_RESULT_SUCCESS;
    if (library_ok && decoded) {
        if (decoded->size() != expected_size) __builtin_trap();
        if (expected_size != 0 && std::memcmp(decoded->data(), expected.data(), expected_size) != 0)
            __builtin_trap();
    }
    if (library_ok) library_ok = is_one_whole_stream(input, expected);
    if (decoded.has_value() != library_ok) __builtin_trap();
    return 0;
}
