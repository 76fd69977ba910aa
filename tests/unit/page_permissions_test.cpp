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

// Every kind the engine asks about, against the application's pages and others: only
// notifications, and only for the application, are allowed.
TEST(PagePermissions, OnlyTheApplicationsPagesMayShowNotificationsAndNothingElseIsAllowed) {
    const std::vector<std::string> ours{"https://quillmark.app", "http://127.0.0.1:8080"};
    struct Page {
        const char* address;
        bool the_applications;
    };
    const Page pages[] = {{"https://quillmark.app/doc/1", true},
                          {"https://QUILLMARK.app:443/", true},
                          {"http://127.0.0.1:8080/", true},
                          {"http://quillmark.app/", false},
                          {"https://quillmark.app.example.com/", false},
                          {"https://quillmark.app:8443/", false},
                          {"http://127.0.0.1:8081/", false},
                          {"quillmark://localhost/index.html", false},
                          {"data:text/html,x", false},
                          {"about:blank", false},
                          {"", false},
                          {"not a url", false}};
    // Every kind from the first to the last the enumeration names, whether the table has a rule
    // for it or not: a kind without one is denied everywhere.
    for (int kind = static_cast<int>(PagePermission::Notifications);
         kind <= static_cast<int>(PagePermission::MediaKeys); ++kind) {
        auto permission = static_cast<PagePermission>(kind);
        for (const Page& page : pages) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " for \"" + page.address + "\"");
            bool allowed = permission == PagePermission::Notifications && page.the_applications;
            EXPECT_EQ(answer_permission(permission, page.address, ours),
                      allowed ? PermissionAnswer::Allowed : PermissionAnswer::Denied);
        }
    }
}

}  // namespace
}  // namespace quillmark::shell
