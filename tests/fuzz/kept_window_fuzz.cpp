// The main window's kept state, read from a file anyone may have written: every text gives a
// state within bounds (or the defaults), and that state, written and read back, is the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/window_state/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace shell = quillmark::shell;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    shell::KeptWindow kept = shell::parse_kept_window(text, "main");
    if (kept.size) {
        if (kept.size->width < 1 || kept.size->width > shell::kLargestKeptSide) __builtin_trap();
        if (kept.size->height < 1 || kept.size->height > shell::kLargestKeptSide) __builtin_trap();
        shell::WindowSize bounded =
            shell::bounded_window_size(*kept.size, {960, 600}, shell::WindowSize{1920, 1050});
        if (bounded.width < 960 || bounded.height < 600) __builtin_trap();
        if (bounded.width > 1920 || bounded.height > 1050) __builtin_trap();
    }
    if (kept.zoom) {
        double level = *kept.zoom;
        if (!(level >= 0.29 && level <= 3.01)) __builtin_trap();
        if (shell::zoom_in(level) < level || shell::zoom_out(level) > level) __builtin_trap();
    }
    if (!(shell::parse_kept_window(shell::format_kept_window(kept, "main"), "main") == kept))
        __builtin_trap();
    return 0;
}
