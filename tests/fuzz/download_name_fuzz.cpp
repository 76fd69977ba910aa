// A download's name as a page or a server suggests it: whatever the bytes, the name it is saved
// under stays in the folder, shows what it is, fits the file system, and is its own safe form;
// so are its numbered forms and the name it is written under until complete.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "shell/downloads/download_name.hpp"

namespace {

namespace downloads = quillmark::shell::downloads;

bool shows_what_it_is(const std::string& name) {
    if (name.empty() || name.size() > downloads::kNameLimit) return false;
    if (!quillmark::is_valid_utf8(name)) return false;
    if (name.front() == '.' || name.front() == ' ' || name.back() == ' ') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    // C1 controls and the reordering marks, as UTF-8.
    for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x80\x8F"}) {
        if (name.find(mark) != std::string::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view suggested(reinterpret_cast<const char*>(data), size);
    std::string name = downloads::safe_file_name(suggested);
    if (!shows_what_it_is(name)) __builtin_trap();
    if (downloads::safe_file_name(name) != name) __builtin_trap();
    for (unsigned n : {1u, 9u, 10u, 999u, 4294967295u}) {
        std::string numbered = downloads::numbered_name(name, n);
        if (!shows_what_it_is(numbered) || downloads::safe_file_name(numbered) != numbered)
            __builtin_trap();
        std::string partial = downloads::partial_name(numbered, n);
        if (partial.size() + 16 > downloads::kNameLimit || !quillmark::is_valid_utf8(partial) ||
            partial.front() != '.' || partial.find('/') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
