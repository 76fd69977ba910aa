#include "base/url.hpp"

#include <gtest/gtest.h>

#include "shell/core/start_url.hpp"

namespace quillmark {
namespace {

TEST(Url, ParsesAbsoluteUrls) {
    // Scheme and host are lowercased, while the user name keeps its case, and to_string() puts the
    // normalised parts back together.
    auto url = parse_absolute_url("HTTPS://User@Quillmark.APP:8443/a/b?q=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->userinfo, "User");
    EXPECT_EQ(url->host, "quillmark.app");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_EQ(url->to_string(), "https://User@quillmark.app:8443/a/b?q=1#top");

    // Without "//" there is no authority, and everything after the colon is the path.
    auto data = parse_absolute_url("data:text/html,x");
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->has_authority);
    EXPECT_EQ(data->path, "text/html,x");

    auto ipv6 = parse_absolute_url("http://[::1]:80/");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");

    for (const char* bad : {"", "relative/path", "1http://x", "http://", "https://a:99999/",
                            "http://a b/", "http://a:x/", "ht tp://a/", "http://a/\n", "/abs"}) {
        EXPECT_FALSE(parse_absolute_url(bad)) << bad;
    }
}

TEST(Url, ResolvesReferences) {
    Url base = *parse_absolute_url("http://a/b/c/d;p?q");
    // Cases from the generic URI syntax's reference resolution examples.
    const std::pair<const char*, const char*> cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"https://x/./y", "https://x/y"},
    };
    // A reference replaces the last segment, "d;p". "../../../g" climbs three levels from /b/c/,
    // and the step beyond the root is dropped, giving /g.
    for (const auto& [reference, expected] : cases) {
        auto resolved = resolve_reference(base, reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->to_string(), expected) << reference;
    }
}

TEST(Url, PercentDecodingAndUtf8Repair) {
    EXPECT_EQ(percent_decode("%77hite%2Egif"), "white.gif");
    // A percent sign without two hex digits after it stays as it is.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(repair_utf8("ok \xE2\x80\xA6"), "ok \xE2\x80\xA6");
    // The literals are split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    EXPECT_EQ(repair_utf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated sequence is one replacement; an overlong form is one per byte.
    EXPECT_EQ(repair_utf8("\xE2\x80"), "\xEF\xBF\xBD");
    EXPECT_EQ(repair_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // These bytes would encode the surrogate U+D800, which UTF-8 forbids, so each is replaced.
    EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
    // This would be U+110000, one past the last code point.
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(LocalUrl, MapsWindowAddressesToStartUrls) {
    using config::parse_page_address;
    // The index page is shortened to the bare origin; other pages keep their path.
    EXPECT_EQ(shell::start_url(parse_page_address("index.html")), "quillmark://localhost");
    EXPECT_EQ(shell::start_url(parse_page_address("splash.html")),
              "quillmark://localhost/splash.html");
    EXPECT_EQ(shell::start_url(parse_page_address("/a/../b.html")), "quillmark://localhost/b.html");
    EXPECT_EQ(shell::start_url(parse_page_address("my page.html")),
              "quillmark://localhost/my%20page.html");
    EXPECT_EQ(shell::start_url(parse_page_address("https://quillmark.app/")),
              "https://quillmark.app/");
}

}  // namespace
}  // namespace quillmark
