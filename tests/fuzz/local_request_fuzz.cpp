// Request URLs through the local scheme: path cutting, resolution, content typing and the
// response, against the compiled-in store.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pages/content_type.hpp"
#include "pages/local_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto& store = quillmark::pages::PageStore::compiled();
    auto response = quillmark::pages::respond_local(store, "quillmark://localhost", input);
    if (response.status != 200 && response.status != 500) __builtin_trap();
    if (response.headers.size() != 3) __builtin_trap();
    // The path as a page would send it, after the base URL.
    std::string url = "quillmark://localhost/" + std::string(input);
    quillmark::pages::respond_local(store, "quillmark://localhost", url);
    quillmark::pages::content_type_for(input, input);
    return 0;
}
