#include "shell/cookies/cookie_store.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace quillmark::shell {
namespace {

namespace fs = std::filesystem;

// SQLite keeps a store's unfinished transaction beside it under these names. A journal left
// behind would be played back into the fresh store that takes the old one's name.
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};
constexpr int kCopies = 10;

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// The damage SQLite reports, or nothing when the store is sound or could not be judged: only a
// verdict of damage moves the user's data, never a busy or unreadable file. Opened read-only,
// so that nothing is changed: a store with an unfinished transaction (a hot journal) cannot be
// judged so, and is left to the engine, which plays the journal back; the next run judges it.
std::optional<std::string> damage_of(const std::string& path) {
    sqlite3* raw = nullptr;
    int status = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (status != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(db.get(), 250);
    auto damaged = [&](int code) -> std::optional<std::string> {
        int primary = code & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return sqlite3_errstr(code);
        return std::nullopt;
    };
    sqlite3_stmt* raw_statement = nullptr;
    status = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &raw_statement, nullptr);
    std::unique_ptr<sqlite3_stmt, Finalizer> statement(raw_statement);
    if (status != SQLITE_OK) return damaged(sqlite3_extended_errcode(db.get()));
    std::string verdict;
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        if (!verdict.empty()) verdict += "; ";
        verdict += text ? text : "";
    }
    if (status != SQLITE_DONE) return damaged(sqlite3_extended_errcode(db.get()));
    if (verdict == "ok") return std::nullopt;
    return verdict;
}

bool free_name(const std::string& candidate) {
    if (exists(candidate)) return false;
    for (const char* sidecar : kSidecars) {
        if (exists(candidate + sidecar)) return false;
    }
    return true;
}

}  // namespace

std::string CookieStoreCheck::report(const std::string& path) const {
    switch (outcome) {
        case Outcome::MovedAside:
            return "the cookie store " + path + " was damaged (" + damage + "): moved to " +
                   moved_to + ", and a new one is started\n";
        case Outcome::DamagedInPlace:
            return "the cookie store " + path + " is damaged (" + damage +
                   ") and could not be moved aside (" + problem + "): no cookie will be kept\n";
        default:
            return "";
    }
}

CookieStoreCheck check_cookie_store(const std::string& path) {
    CookieStoreCheck check;
    if (!exists(path)) return check;
    check.outcome = CookieStoreCheck::Outcome::Kept;
    // An empty file is an empty store to SQLite. Not opened: SQLite may delete a journal it
    // finds beside a store without pages.
    std::error_code error;
    if (fs::file_size(path, error) == 0 && !error) return check;
    std::optional<std::string> damage = damage_of(path);
    if (!damage) return check;
    check.damage = *damage;
    check.outcome = CookieStoreCheck::Outcome::DamagedInPlace;
    // Earlier copies are the user's data too: each damaged store gets a name of its own, and
    // when ten are there the store stays where it is rather than replace one.
    std::string target;
    for (int copy = 0; copy < kCopies && target.empty(); ++copy) {
        std::string candidate = path + ".corrupt" + (copy ? "." + std::to_string(copy) : "");
        if (free_name(candidate)) target = candidate;
    }
    if (target.empty()) {
        check.problem =
            "every name up to " + path + ".corrupt." + std::to_string(kCopies - 1) + " is taken";
        return check;
    }
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        check.problem = std::strerror(errno);
        return check;
    }
    for (const char* sidecar : kSidecars) {
        if (exists(path + sidecar))
            std::rename((path + sidecar).c_str(), (target + sidecar).c_str());
    }
    check.outcome = CookieStoreCheck::Outcome::MovedAside;
    check.moved_to = target;
    return check;
}

}  // namespace quillmark::shell
