// Window definitions in their key/value form: every text gives either a definition or an error
// naming why not, never both, and reading the same text twice gives the same definition.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/window_definition.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = quillmark::config::read_window_definition(text);
    if (result.definition.has_value() == !result.error.empty()) __builtin_trap();
    if (result.definition) {
        auto again = quillmark::config::read_window_definition(text);
        if (!again.definition || !(*again.definition == *result.definition)) __builtin_trap();
        // What the shell does next with the address and the label.
        quillmark::config::to_string(result.definition->url);
        quillmark::config::is_valid_label(result.definition->label);
    }
    return 0;
}
