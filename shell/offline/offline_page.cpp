/*
 * Builds the page shown for an unreachable address by filling the marked fields of a template from
 * the page store. The host comes from the address, the reason from the failure and the seconds
 * from the delay. Host and reason are escaped on their way into the markup.
 */
#include "shell/offline/offline_page.hpp"

#include "base/url.hpp"
#include "config/icon.hpp"
#include "pages/page_store.hpp"
#include "shell/offline/offline_retry.hpp"

namespace quillmark::shell {
namespace {

// Replaces every `field` in `page` by `value`; the values never hold a field's marks.
void fill(std::string& page, std::string_view field, std::string_view value) {
    // The search resumes after the inserted value, so inserted text is not scanned again for the
    // same field.
    for (size_t at = page.find(field); at != std::string::npos;
         at = page.find(field, at + value.size())) {
        page.replace(at, field.size(), value);
    }
}

}  // namespace

// One pass over the input, so the ampersands it writes are not escaped again: "a<b" becomes
// "a&lt;b". UTF-8 passes through whole, since no byte of a longer character equals these ASCII
// ones.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> offline_page(const pages::PageStore& store, std::string_view url,
                                        NetworkFailure failure, std::chrono::milliseconds delay) {
    auto bytes = store.get(kOfflinePageKey);
    if (!bytes) return std::nullopt;
    std::string page(bytes->view());
    auto parsed = parse_absolute_url(url);
    std::string host = parsed && !parsed->host.empty() ? parsed->host : "the server";
    // Whole seconds, rounded up: the count reaches 0 when the attempt starts, not before.
    auto seconds = (delay.count() + 999) / 1000;
    // The logo is markup itself and goes in unescaped; escaped, it would show as text.
    fill(page, "@@LOGO@@", config::icon_svg());
    fill(page, "@@HOST@@", html_escape(host));
    fill(page, "@@REASON@@", html_escape(failure_reason(failure)));
    // For 1500 ms this is (1500 + 999) / 1000 = 2; for 2000 ms it is also 2.
    fill(page, "@@DELAY_SECONDS@@", std::to_string(seconds));
    return page;
}

}  // namespace quillmark::shell
