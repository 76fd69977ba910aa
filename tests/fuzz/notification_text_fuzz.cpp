// A page's notification text cut to the desktop's sizes. The input is a limit byte, then the
// text: any bytes, which the page chose. What comes out is valid UTF-8 of at most the limit, and
// the text itself where the text is valid and short enough.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url.hpp"
#include "shell/notifications/notification_policy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t limit = data[0];
    // Ended by NUL as the engine hands it over; bytes after an inner NUL are not the text.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string cut = quillmark::shell::cut_text(text.c_str(), limit);
    if (cut.size() > limit) __builtin_trap();
    if (!quillmark::is_valid_utf8(cut)) __builtin_trap();
    const std::string whole(text.c_str());
    if (whole.size() <= limit && quillmark::is_valid_utf8(whole) && cut != whole) __builtin_trap();
    // Valid text is only ever shortened, at a character's boundary.
    if (quillmark::is_valid_utf8(whole) && whole.compare(0, cut.size(), cut) != 0) __builtin_trap();
    return 0;
}
