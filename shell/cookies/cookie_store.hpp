#pragma once

#include <string>

namespace quillmark::shell {

// What became of a cookie store looked at before the engine opens it.
struct CookieStoreCheck {
    enum class Outcome {
        // No store yet: the engine makes one.
        Absent,
        // SQLite found nothing wrong, or could not look (busy, unreadable): left to the engine.
        Kept,
        // Damaged, and renamed to `moved_to` with its journal files: the engine starts afresh.
        MovedAside,
        // Damaged, and it could not be moved (`problem` says why): left where it is.
        DamagedInPlace,
    };
    Outcome outcome = Outcome::Absent;
    // What SQLite said of a damaged store.
    std::string damage;
    std::string moved_to;
    std::string problem;

    // The line for standard error, empty unless the store was damaged.
    std::string report(const std::string& path) const;
};

// Runs SQLite's quick check on the cookie store at `path` and moves a damaged one aside, to
// `<path>.corrupt`, or `<path>.corrupt.1` to `.9` when earlier copies are there: the engine never
// repairs a store it cannot read, and would keep no cookie in it again. Nothing is deleted and
// no earlier copy is replaced.
CookieStoreCheck check_cookie_store(const std::string& path);

}  // namespace quillmark::shell
