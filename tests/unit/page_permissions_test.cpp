#include "shell/permissions/page_permissions.hpp"

#include <gtest/gtest.h>

namespace quillmark::shell {
namespace {

config::WindowDefinition starting_at(const std::string& address) {
    config::WindowDefinition window;
    window.url = config::parse_page_address(address);
    return window;
}

TEST(PagePermissions, TheApplicationsAreTheOriginsOfTheWindowsWebAddresses) {
    EXPECT_EQ(
        application_origins({starting_at("splash.html"), starting_at("https://quillmark.app/"),
                             starting_at("https://quillmark.app/other"),
                             starting_at("http://127.0.0.1:8080/x"),
                             starting_at("https://example.com:443/")}),
        (std::vector<std::string>{"https://quillmark.app", "http://127.0.0.1:8080",
                                  "https://example.com"}));
}

// Every kind against the application's page and others: only notifications, and only for the
// application, are allowed.
TEST(PagePermissions, OnlyTheApplicationsPagesMayShowNotificationsAndNothingElseIsAllowed) {
    const std::vector<std::string> ours{"https://quillmark.app", "http://127.0.0.1:8080"};
    const char* pages[] = {"https://quillmark.app/doc/1",
                           "https://QUILLMARK.app:443/",
                           "http://127.0.0.1:8080/",
                           "http://quillmark.app/",
                           "https://quillmark.app.example.com/",
                           "https://quillmark.app:8443/",
                           "http://127.0.0.1:8081/",
                           "quillmark://localhost/index.html",
                           "data:text/html,x",
                           "about:blank",
                           "",
                           "not a url"};
    for (const PermissionRule& rule : kPermissionRules) {
        for (const char* page : pages) {
            std::string address(page);
            bool application = address.rfind("https://quillmark.app/", 0) == 0 ||
                               address == "https://QUILLMARK.app:443/" ||
                               address == "http://127.0.0.1:8080/";
            bool allowed = rule.permission == PagePermission::Notifications && application;
            EXPECT_EQ(answer_permission(rule.permission, page, ours),
                      allowed ? PermissionAnswer::Allowed : PermissionAnswer::Denied)
                << static_cast<int>(rule.permission) << " " << page;
        }
    }
    EXPECT_EQ(std::size(kPermissionRules), 10u);
}

}  // namespace
}  // namespace quillmark::shell
