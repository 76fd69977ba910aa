#pragma once

#include <brotli/encode.h>

#include <string>
#include <string_view>

namespace quillmark::testing {

// One complete Brotli stream of `text`, as the page store holds its entries.
inline std::string compress(std::string_view text, int quality = 5) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    size_t size = out.size();
    BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

}  // namespace quillmark::testing
