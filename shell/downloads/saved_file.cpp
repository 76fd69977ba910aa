/*
 * Judges from a content type alone whether a saved file may be opened, and words the two lines
 * that tell how a download ended. Nothing is kept between calls, and the type database is reached
 * only through the caller's `is_a`.
 */
#include "shell/downloads/saved_file.hpp"

#include <array>

namespace quillmark::shell::downloads {
namespace {

// What the desktop runs or installs rather than shows. Scripts are mostly kinds of text and of
// executables at once; the list names the families, subtypes go with them.
constexpr std::array<std::string_view, 27> kNeverOpened = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-shellscript",
    "application/x-desktop",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-shortcut",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-perl",
    "application/x-ruby",
    "application/x-php",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
    "application/javascript",
    "text/javascript",
    "application/x-appimage",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/x-msdos-program",
};

}  // namespace

bool may_open(std::string_view type,
              const std::function<bool(std::string_view, std::string_view)>& is_a) {
    // With no type there is nothing to match against the list, so the answer is no.
    if (type.empty()) return false;
    for (std::string_view kind : kNeverOpened) {
        // Equality comes first, so a listed type is refused even if `is_a` does not know it;
        // `is_a` then catches unlisted subtypes.
        if (type == kind || is_a(type, kind)) return false;
    }
    return true;
}

std::string saved_text(std::string_view name, std::string_view folder) {
    // The name goes in unchanged between curly quotes: "a.pdf" and "Downloads" give Saved “a.pdf”
    // in Downloads.
    return "Saved \u201C" + std::string(name) + "\u201D in " + std::string(folder);
}

std::string failed_text(std::string_view name, std::string_view reason) {
    return "Could not save \u201C" + std::string(name) + "\u201D: " + std::string(reason);
}

}  // namespace quillmark::shell::downloads
