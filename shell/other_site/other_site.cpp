/*
 * Decides, without any toolkit, whether a page counts as another site, how the bar words it and
 * how far back the application lies. Pages are compared by the text web_origin() builds, so both
 * the bar and the search through the history use one notion of "same site".
 */
#include "shell/other_site/other_site.hpp"

#include "base/url.hpp"
#include "pages/local_page.hpp"
#include "shell/permissions/page_permissions.hpp"

namespace quillmark::shell {
namespace {

// An address without a web origin matches nothing, not even an empty `origin`.
bool on_origin(std::string_view url, std::string_view origin) {
    auto parsed = parse_absolute_url(url);
    auto page_origin = parsed ? web_origin(*parsed) : std::nullopt;
    return page_origin && *page_origin == origin;
}

}  // namespace

std::optional<OtherSite> other_site(std::string_view page_url, std::string_view application_origin,
                                    bool ours, bool certificate_accepted) {
    if (application_origin.empty() || ours || page_url.empty() || page_url == "about:blank")
        return std::nullopt;
    auto parsed = parse_absolute_url(page_url);
    // Text that cannot be parsed still gets a bar, with a neutral name in place of the raw
    // address.
    if (!parsed) return OtherSite{"this page", false};
    if (parsed->scheme == pages::kLocalScheme) return std::nullopt;
    if (auto origin = web_origin(*parsed)) {
        if (*origin == application_origin) return std::nullopt;
        // Both conditions are needed, so an http page reads "not secure" whatever the certificate
        // flag says.
        return OtherSite{*origin, parsed->scheme == "https" && certificate_accepted};
    }
    return OtherSite{parsed->scheme + ":", false};
}

std::string other_site_text(const OtherSite& site) {
    return site.site + (site.secure ? " \u2014 secure connection" : " \u2014 not secure");
}

std::string back_button_text(std::string_view application_name) {
    return "Back to " + std::string(application_name);
}

std::optional<size_t> steps_back_to_application(const std::vector<std::string>& history,
                                                std::string_view application_origin) {
    if (application_origin.empty()) return std::nullopt;
    // The newest entry comes first, so the first match is the nearest page of the application; a
    // match at index 0 is one step back.
    for (size_t i = 0; i < history.size(); ++i) {
        if (on_origin(history[i], application_origin)) return i + 1;
    }
    return std::nullopt;
}

}  // namespace quillmark::shell
