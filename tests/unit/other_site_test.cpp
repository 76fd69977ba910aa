/*
 * Checks the decisions behind the way back from other sites as plain calls on strings and flags,
 * with no browser or window. Each site case passes a page address and its circumstances to
 * other_site(), and a result goes on to other_site_text() for the words of the bar. Each history
 * case asks steps_back_to_application() how far back the application's nearest page lies. Both
 * tables hold addresses that merely resemble the application's, since the bar and the button must
 * agree on what counts as its origin.
 */
#include "shell/other_site/other_site.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The way back from other sites: when the bar shows and what it says, and where "Back to" the
// application goes.
namespace quillmark::shell {
namespace {

constexpr const char* kApplication = "https://quillmark.app";

// Rows fill these fields by position, so reordering them changes what the rows mean. A row that
// stops early takes the defaults below.
struct SiteCase {
    const char* name;
    std::string page;
    bool ours = false;
    bool certificate_accepted = true;
    // An empty string means there is no application to return to, and then no bar is expected even
    // on another site.
    std::string application = kApplication;
    // Left out of a row, this stays empty, so a row with only a name and a page expects no bar.
    std::optional<std::string> text;  // nothing when no bar shows
};

class OtherSiteCase : public ::testing::TestWithParam<SiteCase> {};

TEST_P(OtherSiteCase, ShowsTheSiteOrNothing) {
    const SiteCase& c = GetParam();
    auto site = other_site(c.page, c.application, c.ours, c.certificate_accepted);
    // Stays empty when other_site() gives nothing, so the one comparison below checks both whether
    // the bar shows and its exact words.
    std::optional<std::string> text;
    if (site) text = other_site_text(*site);
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherSiteCase,
    ::testing::Values(
        SiteCase{"TheApplicationsPage", "https://quillmark.app/doc/1?x#y"},
        SiteCase{"TheApplicationsOriginWrittenOtherwise", "https://QUILLMARK.app:443/"},
        SiteCase{"AnotherSiteOverHttps", "https://example.com/login?next=/", false, true,
                 kApplication, "https://example.com \u2014 secure connection"},
        SiteCase{"ACertificateTheEngineDidNotAccept", "https://example.com/", false, false,
                 kApplication, "https://example.com \u2014 not secure"},
        SiteCase{"PlainHttp", "http://example.com/", false, true, kApplication,
                 "http://example.com \u2014 not secure"},
        SiteCase{"TheApplicationsHostOverPlainHttp", "http://quillmark.app/", false, true,
                 kApplication, "http://quillmark.app \u2014 not secure"},
        SiteCase{"AnotherPort", "https://quillmark.app:8443/", false, true, kApplication,
                 "https://quillmark.app:8443 \u2014 secure connection"},
        SiteCase{"ASubdomainIsAnotherSite", "https://evil.quillmark.app/", false, true,
                 kApplication, "https://evil.quillmark.app \u2014 secure connection"},
        // Only the origin: a user name, path or query dressed up as the application's name is
        // left out.
        SiteCase{"AUserNameThatLooksLikeTheApplication",
                 "https://quillmark.app@evil.example/quillmark.app", false, true, kApplication,
                 "https://evil.example \u2014 secure connection"},
        SiteCase{"APathThatLooksLikeTheApplication", "https://evil.example/https://quillmark.app/",
                 false, true, kApplication, "https://evil.example \u2014 secure connection"},
        // What the engine gives of an international name: its ASCII form, which cannot pass
        // for another name's letters.
        SiteCase{"AnInternationalNameInItsAsciiForm", "https://xn--qillmark-t0a.app/", false, true,
                 kApplication, "https://xn--qillmark-t0a.app \u2014 secure connection"},
        SiteCase{"OurPageForAnAddressThatCouldNotBeReached", "https://example.com/", true},
        SiteCase{"OurLocalPages", "quillmark://localhost/index.html"},
        SiteCase{"TheBlankPageAWindowStartsWith", "about:blank"}, SiteCase{"NoPageYet", ""},
        SiteCase{"ADataPageNamesItsSchemeOnly", "data:text/html,<h1>Quillmark</h1>", false, true,
                 kApplication, "data: \u2014 not secure"},
        SiteCase{"AFile", "file:///etc/passwd", false, true, kApplication,
                 "file: \u2014 not secure"},
        SiteCase{"AnAddressThatIsNoUrl", "not a url at all", false, true, kApplication,
                 "this page \u2014 not secure"},
        SiteCase{"AWindowWithNoApplicationToGoBackTo", "https://example.com/", false, true, ""}),
    [](const ::testing::TestParamInfo<SiteCase>& param_info) {
        // The name goes to GoogleTest unchanged, so it must be unique in the table and hold only
        // letters, digits and underscores.
        return std::string(param_info.param.name);
    });

TEST(OtherSite, TheBackButtonNamesTheApplication) {
    EXPECT_EQ(back_button_text("Quillmark"), "Back to Quillmark");
}

struct BackCase {
    const char* name;
    std::vector<std::string> history;  // newest first
    // Counted from the page on show, which is not in the list: the first entry is one step back,
    // so the result is the index plus one. Nothing means no entry belongs to the application.
    std::optional<size_t> steps;
};

class StepsBackCase : public ::testing::TestWithParam<BackCase> {};

TEST_P(StepsBackCase, GoesToTheApplicationsLastPage) {
    EXPECT_EQ(steps_back_to_application(GetParam().history, kApplication), GetParam().steps);
}

// The search stops at the newest match. With a.example, quillmark.app/2, b.example and
// quillmark.app/1 the answer is 2, not 4. Entries that are empty or no URL are passed over like
// any other site, and a host that only begins with the application's, such as
// quillmark.app.evil.example, does not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepsBackCase,
    ::testing::Values(
        BackCase{"ThePageJustBefore", {"https://quillmark.app/doc/2", "https://quillmark.app/"}, 1},
        BackCase{"ThroughSeveralPagesOfTheOtherSite",
                 {"https://example.com/b", "https://example.com/a", "https://quillmark.app/doc",
                  "https://quillmark.app/"},
                 3},
        BackCase{"TheNewestOfTheApplicationsPages",
                 {"https://a.example/", "https://quillmark.app/2", "https://b.example/",
                  "https://quillmark.app/1"},
                 2},
        BackCase{"NoneOfTheApplicationsPages",
                 {"https://a.example/", "https://b.example/"},
                 std::nullopt},
        BackCase{"NoHistory", {}, std::nullopt},
        BackCase{"OnlyPagesThatPassForTheApplication",
                 {"https://quillmark.app@evil.example/", "http://quillmark.app/",
                  "https://quillmark.app.evil.example/", "", "not a url"},
                 std::nullopt}),
    [](const ::testing::TestParamInfo<BackCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace quillmark::shell
