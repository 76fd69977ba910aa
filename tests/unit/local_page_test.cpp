#include "pages/local_page.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "support/compress.hpp"

namespace quillmark::pages {
namespace {

// `key` must be in the compiled store, with its leading "/", because the lookup is dereferenced
// unchecked.
std::string dist_page(std::string_view key) {
    return std::string(PageStore::compiled().get(key)->view());
}

struct ResolveCase {
    const char* url;
    const char* key;  // the page expected
    const char* type;
};

TEST(LocalScheme, ResolvesRequestsWithTheirFallbacks) {
    // "/splash" finds its page once ".html" is appended, and "%77" decodes to "w". Keys are
    // case-sensitive, so "Splash.html" falls through to the index page, as do a foreign host, a
    // foreign scheme and a broken escape.
    const ResolveCase cases[] = {
        {"quillmark://localhost", "/index.html", "text/html"},
        {"quillmark://localhost/", "/index.html", "text/html"},
        {"quillmark://localhost/splash.html", "/splash.html", "text/html"},
        {"quillmark://localhost/splash.html?x=1#top", "/splash.html", "text/html"},
        {"quillmark://localhost/splash.html#top?x", "/splash.html", "text/html"},
        {"quillmark://localhost/splash", "/splash.html", "text/html"},
        {"quillmark://localhost/white.gif", "/white.gif", "image/gif"},
        {"quillmark://localhost/white.gif/", "/white.gif", "image/gif"},
        {"quillmark://localhost/%77hite.gif", "/white.gif", "image/gif"},
        {"quillmark://localhost/black.gif?v=2", "/black.gif", "image/gif"},
        {"quillmark://localhost/missing.png", "/index.html", "text/html"},
        {"quillmark://localhost/Splash.html", "/index.html", "text/html"},
        // One leading "/" is dropped before the key gets its own.
        {"quillmark://localhost//splash.html", "/splash.html", "text/html"},
        {"quillmark://localhost/./splash.html", "/index.html", "text/html"},
        {"quillmark://elsewhere/splash.html", "/index.html", "text/html"},
        {"https://localhost/splash.html", "/index.html", "text/html"},
        {"quillmark://localhost/%", "/index.html", "text/html"},
        {"quillmark://localhost/%ff%fe", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
    };
    const PageStore& store = PageStore::compiled();
    for (const auto& c : cases) {
        Resolution resolution = resolve_local_page(store, request_path(c.url));
        ASSERT_TRUE(resolution.page) << c.url << ": " << resolution.error;
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole pages or images.
        EXPECT_TRUE(resolution.page->bytes.view() == dist_page(c.key)) << c.url;
        // The type belongs to the page found, not to the name requested: "missing.png" yields
        // "text/html".
        EXPECT_EQ(resolution.page->content_type, c.type) << c.url;
        EXPECT_FALSE(resolution.page->policy_header) << c.url;
    }
}

TEST(LocalScheme, LogsEachFallbackAtDebugLevel) {
    std::vector<std::pair<log::Level, std::string>> lines;
    log::set_sink(
        [&](log::Level level, std::string_view text) { lines.emplace_back(level, text); });
    resolve_local_page(PageStore::compiled(), "/nowhere/");
    // Reset before the assertions, since a failing ASSERT leaves the function while the sink still
    // refers to `lines`.
    log::set_sink(nullptr);
    // Four keys are tried, and each of the three failures before the last key logs the one to be
    // tried next. The messages name the path without its outer slashes.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "Asset `nowhere` not found; fallback to nowhere.html");
    EXPECT_EQ(lines[1].second, "Asset `nowhere` not found; fallback to nowhere/index.html");
    EXPECT_EQ(lines[2].second, "Asset `nowhere` not found; fallback to index.html");
    for (const auto& [level, text] : lines) EXPECT_EQ(level, log::Level::Debug);
}

TEST(LocalScheme, WithTheDefaultPageCorruptedAMissingPathGets500) {
    std::string index = testing::compress("<!doctype html><p>index</p>");
    // Half a compressed stream keeps the key in the store but cannot be unpacked, so even the last
    // fallback fails.
    index.resize(index.size() / 2);
    PageStore store = PageStore::from_streams(
        {{"/a.html", testing::compress("<p>a</p>")}, {"/index.html", index}});
    std::vector<std::string> errors;
    log::set_sink([&](log::Level level, std::string_view text) {
        // The fallbacks' debug lines reach this sink too and are left out.
        if (level == log::Level::Error) errors.emplace_back(text);
    });
    LocalResponse missing =
        respond_local(store, "quillmark://localhost", "quillmark://localhost/b%20c.png?q");
    log::set_sink(nullptr);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body.view(), "asset not found: b c.png");
    // The length is 17 bytes for "asset not found: " plus 7 for the decoded name "b c.png".
    EXPECT_EQ(missing.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Access-Control-Allow-Origin", "quillmark://localhost"},
                                   {"Content-Type", "text/plain"},
                                   {"Content-Length", "24"}}));
    EXPECT_EQ(errors, std::vector<std::string>{"asset not found: b c.png"});

    // "/a" is answered by "/a.html" before the damaged index page is needed.
    LocalResponse found = respond_local(store, "https://quillmark.app", "quillmark://localhost/a");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body.view(), "<p>a</p>");
    EXPECT_EQ(found.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Access-Control-Allow-Origin", "https://quillmark.app"},
                                 {"Content-Type", "text/html"},
                                 {"Content-Length", "8"}}));
}

TEST(LocalScheme, RepairsInvalidUtf8InHtmlPagesOnly) {
    // A lone E9 byte is not valid UTF-8. In HTML it becomes U+FFFD, the bytes EF BF BD, while
    // plain text keeps it.
    PageStore store = PageStore::from_streams({{"/bad.html", testing::compress("<p>caf\xE9</p>")},
                                               {"/bad.txt", testing::compress("caf\xE9")},
                                               {"/index.html", testing::compress("<p>")}});
    auto html = resolve_local_page(store, "/bad.html");
    ASSERT_TRUE(html.page);
    EXPECT_EQ(html.page->bytes.view(), "<p>caf\xEF\xBF\xBD</p>");
    auto text = resolve_local_page(store, "/bad.txt");
    ASSERT_TRUE(text.page);
    EXPECT_EQ(text.page->bytes.view(), "caf\xE9");
    EXPECT_EQ(text.page->content_type, "text/plain");
}

TEST(LocalScheme, GivesEachWebViewItsOrigin) {
    // Host names are lower-cased, a port that is written out stays even if it is the default, and
    // path and query go. URLs without such an origin, and text that is no URL, give the string
    // "null".
    const std::pair<const char*, const char*> cases[] = {
        {"quillmark://localhost/splash.html", "quillmark://localhost"},
        {"quillmark://localhost", "quillmark://localhost"},
        {"https://quillmark.app/", "https://quillmark.app"},
        {"https://Quillmark.APP:443/x?y", "https://quillmark.app:443"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"data:text/html,hi", "null"},
        {"about:blank", "null"},
        {"file:///tmp/x.html", "null"},
        {"not a url", "null"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(web_view_origin(url), origin) << url;
}

}  // namespace
}  // namespace quillmark::pages
