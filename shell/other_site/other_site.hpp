#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The way back from other sites. Navigation is free: a link, a script or a login's redirect may
// take the window anywhere. While it shows a page off the application's origin, a bar above the
// page names the site and offers the way back to the application and the page in the browser.
namespace quillmark::shell {

// What the bar says of the page shown.
struct OtherSite {
    // The page's origin only ("https://example.com", "http://host:8080"), from the address as
    // parsed: no user name, path, query or fragment, which a page may fill to pass for another
    // site. For an address that names no host: its scheme ("data:", "about:").
    std::string site;
    // Shown over HTTPS whose certificate the engine accepted.
    bool secure = false;

    bool operator==(const OtherSite&) const = default;
};

// What the bar shows for the page at `page_url` (as the engine gives it) in a window made to show
// the application at the origin `application_origin`: nothing on the application's own origin,
// on our own pages (the local scheme, and our page for an address that could not be reached,
// `ours`), on the blank page a window starts with, and in a window with no application origin
// to go back to.
std::optional<OtherSite> other_site(std::string_view page_url, std::string_view application_origin,
                                    bool ours, bool certificate_accepted);

// The bar's line: the site and whether the connection is secure.
std::string other_site_text(const OtherSite& site);
// "Back to " and the application's name.
std::string back_button_text(std::string_view application_name);

// How far back in the window's history (its addresses before the current one, the newest first)
// the application's last page is: 1 for the page just before. Nothing when the history holds
// none of the application's pages: the window then loads the application's address.
std::optional<size_t> steps_back_to_application(const std::vector<std::string>& history,
                                                std::string_view application_origin);

}  // namespace quillmark::shell
