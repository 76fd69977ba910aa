/*
 * Covers the decisions around a download: what file name it gets, whether a person asked for it,
 * when it may write, and whether the saved file may be opened. Names pass through safe_file_name,
 * unused_name and partial_name, which are tested separately with byte lengths worked out against
 * kNameLimit. AskedDownloads holds state, since a click is recorded first and then used up by the
 * download it answers for, so the order of calls in those tests matters. The time, the names
 * already in the folder and the type database are passed in by the tests, so no test has to wait
 * or prepare files.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "shell/downloads/asked_downloads.hpp"
#include "shell/downloads/download_name.hpp"
#include "shell/downloads/saved_file.hpp"
#include "shell/downloads/transfer_queue.hpp"

namespace quillmark::shell::downloads {
namespace {

using namespace std::chrono_literals;

// The part after the last slash or backslash is kept, then dots and spaces in front are dropped:
// "../../.bashrc" gives ".bashrc" and then "bashrc". Control characters become underscores,
// invisible marks vanish, and malformed bytes become U+FFFD, one for each byte in these cases.
// When nothing remains, the name is "download".
TEST(DownloadName, KeepsOnlyWhatNamesAFileInTheFolder) {
    // Longer than a name may be. With ".md" kept, 252 bytes of stem remain (252 + 3 = 255);
    // without an extension, 255. Used as an extension after "a.", it is too long to keep whole, so
    // the name is simply cut after 2 + 253 bytes.
    const std::string long_stem(300, 'a');
    const std::string long_wide(200, '\0');
    std::string wide;  // 150 three-byte characters: 450 bytes
    for (int i = 0; i < 150; ++i) wide += "\u65E5";
    struct Case {
        const char* what;
        // A std::string and not a C string, so that the case with a NUL in the middle reaches the
        // function with all seven bytes.
        std::string suggested;
        std::string saved;
    } cases[] = {
        {"a plain name", "note.md", "note.md"},
        {"spaces inside stay", "my note.md", "my note.md"},
        {"a path up and out", "../../.bashrc", "bashrc"},
        {"an absolute path", "/etc/passwd", "passwd"},
        {"a path of the other kind", "..\\..\\Startup\\run.bat", "run.bat"},
        {"a path ending in a separator", "folder/", "download"},
        {"a hidden name", ".profile", "profile"},
        {"dots and spaces in front", " . .. x.txt", "x.txt"},
        {"only dots", "..", "download"},
        {"nothing at all", "", "download"},
        {"spaces behind", "report.pdf  ", "report.pdf"},
        {"a line break", "a\nb.txt", "a_b.txt"},
        {"a NUL", std::string("a\0b.txt", 7), "a_b.txt"},
        {"escape and delete", "a\x1b[31m\x7f.txt", "a_[31m_.txt"},
        {"a C1 control", "a\u0085b", "a_b"},
        {"a mark that reverses the reading", "report\u202Efdp.exe", "reportfdp.exe"},
        {"invisible joiners", "a\u200Db\u2066c\uFEFF", "abc"},
        {"malformed UTF-8", "caf\xE9.txt", "caf\uFFFD.txt"},
        {"an overlong slash does not cut",
         "a\xC0\xAF"
         "b",
         "a\uFFFD\uFFFDb"},
        {"a surrogate", "x\xED\xA0\x80y", "x\uFFFD\uFFFD\uFFFDy"},
        {"other scripts stay", "\u65E5\u672C.txt", "\u65E5\u672C.txt"},
        {"too long: the stem is cut, the extension kept", long_stem + ".md",
         std::string(252, 'a') + ".md"},
        {"too long without an extension", long_stem, std::string(255, 'a')},
        {"too long in wide characters: never half of one", wide,
         [] {
             std::string s;
             // 85 characters of three bytes are exactly 255 bytes, so the cut falls between two
             // characters.
             for (int i = 0; i < 85; ++i) s += "\u65E5";
             return s;
         }()},
        {"an extension too long to keep", "a." + long_stem, "a." + std::string(253, 'a')},
    };
    for (const Case& c : cases) {
        std::string saved = safe_file_name(c.suggested);
        EXPECT_EQ(saved, c.saved) << c.what;
        EXPECT_LE(saved.size(), kNameLimit) << c.what;
        // A cut in the middle of a character, or a bad byte passed through, would show here even
        // if the expected text were wrong too.
        EXPECT_TRUE(is_valid_utf8(saved)) << c.what;
    }
}

// A page chooses a download attribute of any size.
TEST(DownloadName, ANameOfHundredsOfMegabytesEndsAsShortAsAnother) {
    // 200u << 20 is 209,715,200 dots. Removing them from the front one at a time, moving the rest
    // on each step, would make this test hopelessly slow.
    std::string dots(200u << 20, '.');
    EXPECT_EQ(safe_file_name(dots + "x.txt"), "x.txt");
    std::string letters(200u << 20, 'a');
    EXPECT_EQ(safe_file_name(letters + ".md"), std::string(252, 'a') + ".md");
    // The long part is a folder here, so it is dropped entirely and the length limit does not come
    // into play.
    EXPECT_EQ(safe_file_name(letters + "/" + "b"), "b");
}

// The number goes before the extension, and ".tar.gz" counts as one extension. A number already in
// the name is left alone and another is added. In the long case 251 + 3 bytes would grow to 258
// with " (1)", so the stem gives up three: 248 + 4 + 3 = 255.
TEST(DownloadName, NeverTakesTheNameOfAFileThatIsThere) {
    struct Case {
        const char* what;
        std::string name;
        std::set<std::string> there;
        std::string chosen;
    } cases[] = {
        {"a free name", "note.md", {}, "note.md"},
        {"taken once", "note.md", {"note.md"}, "note (1).md"},
        {"taken twice", "note.md", {"note.md", "note (1).md"}, "note (2).md"},
        {"no extension", "README", {"README"}, "README (1)"},
        {"a compressed archive", "src.tar.gz", {"src.tar.gz"}, "src (1).tar.gz"},
        {"a number in the name already", "a (1).md", {"a (1).md"}, "a (1) (1).md"},
        {"a long name still fits",
         std::string(251, 'a') + ".md",
         {std::string(251, 'a') + ".md"},
         std::string(248, 'a') + " (1).md"},
    };
    for (const Case& c : cases) {
        // The set plays the folder: unused_name learns what is there by asking about one name at a
        // time.
        std::string chosen =
            unused_name(c.name, [&](const std::string& n) { return c.there.count(n) > 0; });
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_LE(chosen.size(), kNameLimit) << c.what;
    }
    // When the permitted tries run out the result is empty, which a caller must treat as having no
    // name to save under.
    EXPECT_EQ(unused_name(
                  "x", [](const std::string&) { return true; }, 5),
              "");
}

TEST(DownloadName, ThePartialFileIsHiddenBesideItAndFits) {
    EXPECT_EQ(partial_name("note.md", 0), ".note.md.part");
    // Zero adds no number; other values go between the name and ".part", so downloads of the same
    // name can have separate partial files.
    EXPECT_EQ(partial_name("note.md", 2), ".note.md-2.part");
    // The dot in front, "-999" and ".part" take 10 bytes. With the 16 held back below, at most
    // kNameLimit - 26 bytes of the name itself can remain.
    std::string longest = partial_name(std::string(255, 'a'), 999);
    // The engine writes beside it under a name of its own, a few bytes longer.
    EXPECT_LE(longest.size() + 16, kNameLimit);
}

// One row of the table: the clicks made, the download that began, and whether the person is taken
// to have asked for it.
struct AskCase {
    const char* name;
    std::vector<Click> clicks;   // each a second before the download
    std::string download;        // the download the engine began
    std::chrono::seconds after;  // how long after the last click it began
    bool asked;
};

void PrintTo(const AskCase& c, std::ostream* out) {
    *out << c.name;
}

// The page on which the clicks happen. Its origin, port included, is what a blob address is held
// against: port 8000 is accepted and port 9000 is not.
constexpr const char* kPage = "http://127.0.0.1:8000/app";

// A click on a link, which can answer for a download of the link's own address.
Click link(std::string target) {
    return {Click::On::Link, kPage, std::move(target)};
}
// A click on something without an address. It matches no http download, but it can answer for a
// blob of the page or a data address.
Click elsewhere() {
    return {Click::On::Other, kPage, ""};
}

class AskedFor : public ::testing::TestWithParam<AskCase> {};

// Plays the clicks one second apart, then asks about the download at the given distance from the
// last one.
TEST_P(AskedFor, OnlyWhatFollowsAPersonsClick) {
    const AskCase& c = GetParam();
    AskedDownloads asked;
    Clock::time_point now{};
    for (const Click& click : c.clicks) {
        asked.clicked(click, now);
        now += 1s;
    }
    // The loop leaves the time one second past the last click, so that second is taken back. One
    // click at 0s with an "after" of 6s is asked about at 0 + 1 + 6 - 1 = 6s.
    now += c.after - 1s;
    // A true answer uses up the click, which is why the same question must be answered with false
    // straight afterwards. A case with two clicks that both fit would fail there.
    EXPECT_EQ(asked.asked_for(c.download, now), c.asked);
    // A click answers for one download.
    EXPECT_FALSE(asked.asked_for(c.download, now)) << "a second download on the same click";
}

// The time cases fix a blob one second after the click as asked for, and six seconds after as too
// late. A fragment on the link makes no difference, and neither do capitals in the scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, AskedFor,
    ::testing::Values(
        AskCase{"TheDownloadLinkClicked",
                {link("http://127.0.0.1:8000/file.bin")},
                "http://127.0.0.1:8000/file.bin",
                0s,
                true},
        AskCase{"TheLinkWithAFragment",
                {link("http://127.0.0.1:8000/file.bin#top")},
                "http://127.0.0.1:8000/file.bin",
                0s,
                true},
        AskCase{"AnotherLinkClicked",
                {link("http://127.0.0.1:8000/other.bin")},
                "http://127.0.0.1:8000/file.bin",
                0s,
                false},
        AskCase{"AClickElsewhereIsNoClickOnTheLink",
                {elsewhere()},
                "http://127.0.0.1:8000/file.bin",
                0s,
                false},
        AskCase{"NoClickAtAll", {}, "http://127.0.0.1:8000/file.bin", 0s, false},
        AskCase{"TheLinkClickedTooLongAgo",
                {link("http://127.0.0.1:8000/file.bin")},
                "http://127.0.0.1:8000/file.bin",
                6s,
                false},
        AskCase{"ABlobOfThePageAfterAClick",
                {elsewhere()},
                "blob:http://127.0.0.1:8000/7f1c-44",
                1s,
                true},
        AskCase{"ABlobWithoutAClick", {}, "blob:http://127.0.0.1:8000/7f1c-44", 0s, false},
        AskCase{"ABlobLongAfterTheClick",
                {elsewhere()},
                "blob:http://127.0.0.1:8000/7f1c-44",
                6s,
                false},
        AskCase{
            "ABlobOfAnotherOrigin", {elsewhere()}, "blob:http://127.0.0.1:9000/7f1c-44", 0s, false},
        AskCase{"ABlobOfNoOrigin", {elsewhere()}, "blob:null/7f1c-44", 0s, false},
        AskCase{"DataAfterAClick", {elsewhere()}, "data:text/plain,hello", 0s, true},
        AskCase{"DataWithoutAClick", {}, "data:text/plain,hello", 0s, false},
        AskCase{"TheSchemeInCapitals", {elsewhere()}, "DATA:text/plain,hello", 0s, true},
        AskCase{"AFormsButtonIsNoDownloadLink",
                {{Click::On::SubmitButton, kPage, "http://127.0.0.1:8000/file.bin"}},
                "http://127.0.0.1:8000/file.bin",
                0s,
                false}),
    [](const auto& test) { return std::string(test.param.name); });

// Several clicks are remembered together, and a download takes the one that fits it best.
TEST(AskedDownloads, EachClickAnswersForOneDownloadAndTheLatestFirst) {
    AskedDownloads asked;
    Clock::time_point now{};
    // The older click has no address. Had the link's download taken this one, the blob below would
    // have to make do with a click on a link.
    asked.clicked(elsewhere(), now);
    asked.clicked(link("http://127.0.0.1:8000/a"), now + 1s);
    // The link's own click goes to its download; the other click may still make one export.
    EXPECT_TRUE(asked.asked_for("http://127.0.0.1:8000/a", now + 2s));
    EXPECT_TRUE(asked.asked_for("blob:http://127.0.0.1:8000/x", now + 2s));
    // Both clicks are spent by now, though neither is too old.
    EXPECT_FALSE(asked.asked_for("blob:http://127.0.0.1:8000/y", now + 2s));
    // A page clicking away gets nothing from a person's many clicks long ago.
    for (int i = 0; i < 100; ++i) asked.clicked(elsewhere(), now + 3s);
    // The loop ends because each true answer takes a click away. Of 100 clicks made at the same
    // moment, just kRemembered are still there to be taken.
    int made = 0;
    while (asked.asked_for("data:,x", now + 3s)) ++made;
    EXPECT_EQ(made, static_cast<int>(kRemembered));
}

TEST(AskedDownloads, ALinkOfAnySizeIsRememberedByItsKindAlone) {
    AskedDownloads asked;
    Clock::time_point now{};
    // 100u << 20 is 104,857,600 characters. Keeping such addresses for every remembered click
    // would let a page fill the memory.
    std::string huge = "data:text/plain," + std::string(100u << 20, 'x');
    asked.clicked(link(huge), now);
    // The 22 characters in front of the filler put this address over kLongestAddress.
    asked.clicked(link("http://127.0.0.1:8000/" + std::string(kLongestAddress, 'y')), now);
    EXPECT_TRUE(asked.asked_for(huge, now));
    // The first data download took one click, so this one needs the other, which came from the
    // overlong http link.
    EXPECT_TRUE(asked.asked_for("data:,second", now)) << "the long link's click still counts";
    EXPECT_FALSE(
        asked.asked_for("http://127.0.0.1:8000/" + std::string(kLongestAddress, 'y'), now));
}

// follows_click asks about a navigation and leaves the click in place; asked_for asks about a
// download and takes it. A navigation can turn into a download, so the two have to be called in
// that order for one click.
TEST(AskedDownloads, AFollowedLinkOrFormIsThePersonsOwn) {
    AskedDownloads asked;
    Clock::time_point now{};
    asked.clicked(link("http://127.0.0.1:8000/report"), now);
    // The query here differs from the one followed at the end of the test. For a form's button the
    // address must still match when only its query has changed.
    asked.clicked({Click::On::SubmitButton, kPage, "http://127.0.0.1:8000/export?x=1"}, now);
    EXPECT_FALSE(asked.follows_click("http://127.0.0.1:8000/elsewhere", now));
    EXPECT_TRUE(asked.follows_click("http://127.0.0.1:8000/report", now));
    // The click stays for the download its navigation may become, and only for that.
    EXPECT_TRUE(asked.asked_for("http://127.0.0.1:8000/report", now));
    // The form's click is still remembered, but its address is a different one, so it cannot
    // answer for the link.
    EXPECT_FALSE(asked.follows_click("http://127.0.0.1:8000/report", now)) << "taken";
    EXPECT_FALSE(asked.follows_click("http://127.0.0.1:8000/report2", now));
    // A form sent with GET carries its fields in the address.
    EXPECT_TRUE(asked.follows_click("http://127.0.0.1:8000/export?format=pdf", now + 1s));
}

// Here no click is recorded: expect announces one address, and the matching download uses the
// announcement up.
TEST(AskedDownloads, WhatTheShellBeganForThePersonIsAskedForOnce) {
    AskedDownloads asked;
    Clock::time_point now{};
    asked.expect("http://127.0.0.1:8000/attachment", now);
    // A different address is refused and leaves the announcement in place for the right one.
    EXPECT_FALSE(asked.asked_for("http://127.0.0.1:8000/other", now));
    // Thirty seconds is fine for an announced download, while a click is already too old after
    // six.
    EXPECT_TRUE(asked.asked_for("http://127.0.0.1:8000/attachment", now + 30s));
    EXPECT_FALSE(asked.asked_for("http://127.0.0.1:8000/attachment", now + 30s));
    asked.expect("http://127.0.0.1:8000/late", now);
    // An announcement lapses as well: it is gone after 61 seconds, even though nothing has used
    // it.
    EXPECT_FALSE(asked.asked_for("http://127.0.0.1:8000/late", now + 61s));
}

// The host is put in lower case and the scheme's default port is dropped, while other ports stay.
// A blob address has the origin of the address inside it. Where there is no such origin the result
// is empty.
TEST(AskedDownloads, OriginsAsABrowserWritesThem) {
    struct Case {
        std::string uri, origin;
    } cases[] = {
        {"https://Example.org/a?b", "https://example.org"},
        {"https://example.org:443/a", "https://example.org"},
        {"http://127.0.0.1:8000/a", "http://127.0.0.1:8000"},
        {"blob:https://example.org/uuid", "https://example.org"},
        {"blob:null/uuid", ""},
        {"data:text/plain,x", ""},
        {"file:///etc/passwd", ""},
        {"not an address", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

// Ids 0 to kActive - 1 may write at once, the next kWaiting ids wait, and the one after that is
// refused. done returns the id that may start now, if there is one.
TEST(TransferQueue, ABoundedFewWriteAtOnceAndTheRestWaitTheirTurn) {
    TransferQueue queue;
    uint64_t id = 0;
    for (; id < TransferQueue::kActive; ++id)
        EXPECT_EQ(queue.admit(id), TransferQueue::Admission::Now);
    for (size_t i = 0; i < TransferQueue::kWaiting; ++i, ++id)
        EXPECT_EQ(queue.admit(id), TransferQueue::Admission::Waits);
    EXPECT_EQ(queue.admit(id), TransferQueue::Admission::Refused);
    // A waiting one that ends (cancelled) frees its place without starting another.
    EXPECT_EQ(queue.done(TransferQueue::kActive + 1), std::nullopt);
    // An active one that ends lets the first waiting one write.
    EXPECT_EQ(queue.done(0), std::optional<uint64_t>(TransferQueue::kActive));
    // Id 0 has already given up its place. Starting another for the same end would put more than
    // kActive writers to work.
    EXPECT_EQ(queue.done(0), std::nullopt) << "ended twice";
    EXPECT_EQ(queue.done(12345), std::nullopt) << "never admitted";
}

TEST(SavedFile, ProgramsScriptsAndDesktopEntriesNeverOpen) {
    // A small type database: each type and what it is a kind of.
    const std::multimap<std::string, std::string> kinds = {
        {"application/x-pie-executable", "application/x-executable"},
        {"application/x-shellscript", "application/x-executable"},
        {"application/x-shellscript", "text/plain"},
        {"text/x-python3", "text/x-python"},
        {"application/x-csh", "application/x-shellscript"},
        {"text/markdown", "text/plain"},
    };
    // Looks a single step up and does not follow chains. "application/x-csh" is listed just as a
    // kind of shell script, so asking whether it is an executable gives false, and may_open has to
    // refuse it without that link.
    auto is_a = [&](std::string_view type, std::string_view kind) {
        // A type can be several kinds at once: a shell script is listed as executable and as plain
        // text. Plain text may open, so the refusal has to win.
        auto [from, to] = kinds.equal_range(std::string(type));
        for (auto it = from; it != to; ++it)
            if (it->second == kind) return true;
        return false;
    };
    struct Case {
        const char* type;
        bool opens;
    } cases[] = {
        {"application/pdf", true},
        {"text/markdown", true},
        {"text/plain", true},
        {"image/png", true},
        {"application/x-executable", false},
        {"application/x-pie-executable", false},
        {"application/x-shellscript", false},
        {"application/x-csh", false},
        {"application/x-desktop", false},
        {"text/x-python3", false},
        {"application/x-ms-dos-executable", false},
        {"application/vnd.debian.binary-package", false},
        {"application/x-java-archive", false},
        {"", false},
    };
    // The empty type is a file whose type is not known, and it does not open either.
    for (const Case& c : cases) EXPECT_EQ(may_open(c.type, is_a), c.opens) << c.type;
}

TEST(SavedFile, TheNoticeNamesTheFile) {
    // The name stands between curly quotes, U+201C and U+201D, and a failure ends with the reason
    // as it was given.
    EXPECT_EQ(saved_text("note.md", "Downloads"), "Saved \u201Cnote.md\u201D in Downloads");
    EXPECT_EQ(failed_text("note.md", "No space left on device"),
              "Could not save \u201Cnote.md\u201D: No space left on device");
}

}  // namespace
}  // namespace quillmark::shell::downloads
