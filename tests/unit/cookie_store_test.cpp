/*
 * Checks what check_cookie_store does to a folder by comparing its files, name and bytes, before
 * and after the call. Each StoreCase lays out a fresh temporary folder and states the outcome and
 * the renames it expects. The one parameterised test applies those renames to its first snapshot
 * and requires the second snapshot to equal the result, so a lost, altered or extra file fails the
 * case. It then holds the wording of the report against the same outcome. The snapshots must be
 * taken after the folder is prepared and on either side of the check.
 */
#include "shell/cookies/cookie_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "support/temporary_folder.hpp"

// The cookie store is looked at before the engine opens it: a damaged one is moved aside with
// everything that belongs to it, and nothing of the user's is ever deleted or replaced.
namespace quillmark::testing {
namespace {

using Outcome = shell::CookieStoreCheck::Outcome;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream closes at the end of the statement, so the bytes are written out before the
// next step looks at the file.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated, and a shorter
// result is the beginning of a longer one.
std::string random_bytes(size_t size) {
    std::mt19937 generator(7);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(generator() & 0xff));
    return bytes;
}

// A store of the engine's kind, several pages long.
void write_store(const std::string& path) {
    sqlite3* db = nullptr;
    // ASSERT_EQ returns from this helper alone. The test that called it carries on, though it is
    // already marked as failed.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string statements =
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT);";
    // 200 values of 100 bytes come to 20,000 bytes before names and row data, so cutting the file
    // in half takes away pages the table needs.
    for (int i = 0; i < 200; ++i) {
        statements += "INSERT INTO moz_cookies (name, value, host) VALUES ('session" +
                      std::to_string(i) + "', '" + std::string(100, 'v') + "', 'localhost');";
    }
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // SQLite refuses to close a connection with statements still open. The connection has to be
    // gone before the file is cut or checked.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

// The cut leaves the beginning of the file, SQLite's header included, as it was. Unlike random
// bytes, such a store is damaged further in.
void truncate_to_half(const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// One row of the table: how the folder looks beforehand, and what must have become of it.
struct StoreCase {
    const char* name;
    // Lays out the folder; the store is "cookies.sqlite" in it.
    std::function<void(const TemporaryFolder&)> prepare;
    // Also selects which wording of the report the test expects.
    Outcome outcome;
    // Files renamed (from, to, relative to the folder), each keeping its bytes; every other file
    // must be left as it was.
    std::vector<std::pair<std::string, std::string>> moved;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.name;
}

class CookieStore : public ::testing::TestWithParam<StoreCase> {};

// Runs one case: prepare, snapshot, check, snapshot again, then compare the files and the report.
TEST_P(CookieStore, IsMovedAsideOnlyWhenDamagedAndNothingIsLost) {
    const StoreCase& c = GetParam();
    TemporaryFolder folder;
    c.prepare(folder);
    std::string store = folder / "cookies.sqlite";
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        before[entry.path().filename().string()] = contents(entry.path().string());

    shell::CookieStoreCheck check = shell::check_cookie_store(store);

    EXPECT_EQ(check.outcome, c.outcome);
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        after[entry.path().filename().string()] = contents(entry.path().string());
    // Starting from the earlier snapshot means that a file absent from the list of moves must
    // still be there, unchanged.
    std::map<std::string, std::string> expected = before;
    for (const auto& [from, to] : c.moved) {
        ASSERT_TRUE(before.count(from)) << from;
        expected.erase(from);
        // The bytes come from the first snapshot. In the journal case, "cookies.sqlite-journal" is
        // erased and its bytes are expected under "cookies.sqlite.corrupt-journal".
        expected[to] = before.at(from);
    }
    EXPECT_EQ(after, expected) << "the folder's files changed otherwise than expected";
    std::string report = check.report(store);
    switch (c.outcome) {
        case Outcome::Absent:
        case Outcome::Kept:
            EXPECT_EQ(report, "");
            break;
        case Outcome::MovedAside:
            // The store's own rename must stand first in the case's list, before that of a
            // journal, because moved_to names the store.
            EXPECT_EQ(check.moved_to, folder / c.moved.at(0).second);
            EXPECT_EQ(report, "the cookie store " + store + " was damaged (" + check.damage +
                                  "): moved to " + check.moved_to + ", and a new one is started\n");
            // The comparison above builds its text from check.damage, so it would also pass with
            // nothing between the brackets. This requires a reason.
            EXPECT_NE(check.damage, "");
            break;
        case Outcome::DamagedInPlace:
            EXPECT_NE(report.find("could not be moved aside (every name up to " + store +
                                  ".corrupt.9 is taken)"),
                      std::string::npos)
                << report;
            // One newline in all: the report is a single line, whatever the damage text says.
            EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
            break;
    }
}

void nothing(const TemporaryFolder&) {}

// GoogleTest takes each case's name as part of the test's name, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookieStore,
    ::testing::Values(
        StoreCase{"AMissingStoreIsNotDamaged", nothing, Outcome::Absent, {}},
        StoreCase{"ASoundStoreIsKept",
                  [](const TemporaryFolder& f) { write_store(f / "cookies.sqlite"); },
                  Outcome::Kept,
                  {}},
        StoreCase{"AnEmptyFileIsAnEmptyStore",
                  [](const TemporaryFolder& f) { write_bytes(f / "cookies.sqlite", ""); },
                  Outcome::Kept,
                  {}},
        StoreCase{
            "RandomBytesAreMovedAside",
            [](const TemporaryFolder& f) { write_bytes(f / "cookies.sqlite", random_bytes(8192)); },
            Outcome::MovedAside,
            {{"cookies.sqlite", "cookies.sqlite.corrupt"}}},
        StoreCase{"ATruncatedStoreIsMovedAside",
                  [](const TemporaryFolder& f) {
                      write_store(f / "cookies.sqlite");
                      truncate_to_half(f / "cookies.sqlite");
                  },
                  Outcome::MovedAside,
                  {{"cookies.sqlite", "cookies.sqlite.corrupt"}}},
        StoreCase{"AJournalLeftBesideItGoesWithIt",
                  [](const TemporaryFolder& f) {
                      write_bytes(f / "cookies.sqlite", random_bytes(4096));
                      // A journal of no transaction: its first byte is zero.
                      write_bytes(f / "cookies.sqlite-journal", std::string(1, '\0') + "left");
                  },
                  Outcome::MovedAside,
                  {{"cookies.sqlite", "cookies.sqlite.corrupt"},
                   {"cookies.sqlite-journal", "cookies.sqlite.corrupt-journal"}}},
        StoreCase{"AStoreWithAnUnfinishedTransactionIsLeftToTheEngine",
                  [](const TemporaryFolder& f) {
                      // The same store bytes as in the journal case above, but this journal does
                      // not begin with a zero byte. That difference alone turns MovedAside into
                      // Kept.
                      write_bytes(f / "cookies.sqlite", random_bytes(4096));
                      write_bytes(f / "cookies.sqlite-journal", random_bytes(512));
                  },
                  Outcome::Kept,
                  {}},
        StoreCase{"AnEmptyStoreKeepsItsJournal",
                  [](const TemporaryFolder& f) {
                      write_bytes(f / "cookies.sqlite", "");
                      write_bytes(f / "cookies.sqlite-journal", std::string(1, '\0') + "left");
                  },
                  Outcome::Kept,
                  {}},
        StoreCase{"AnEarlierCopyIsNeverReplaced",
                  [](const TemporaryFolder& f) {
                      write_bytes(f / "cookies.sqlite", random_bytes(4096));
                      write_bytes(f / "cookies.sqlite.corrupt", "an earlier copy");
                      // The name ".corrupt.1" itself is free, but the journal that would belong to
                      // it is not. Taking that number could mix two stores' files, so the move
                      // goes on to ".corrupt.2".
                      write_bytes(f / "cookies.sqlite.corrupt.1-journal", "an earlier journal");
                  },
                  Outcome::MovedAside,
                  {{"cookies.sqlite", "cookies.sqlite.corrupt.2"}}},
        StoreCase{"WithEveryNameTakenTheStoreStaysWhereItIs",
                  [](const TemporaryFolder& f) {
                      write_bytes(f / "cookies.sqlite", random_bytes(4096));
                      write_bytes(f / "cookies.sqlite.corrupt", "copy");
                      // With the unnumbered copy this makes ten taken names, ".corrupt" and
                      // ".corrupt.1" to ".corrupt.9", and the store has nowhere to go.
                      for (int i = 1; i < 10; ++i)
                          write_bytes(f / ("cookies.sqlite.corrupt." + std::to_string(i)), "copy");
                  },
                  Outcome::DamagedInPlace,
                  {}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmark::testing
