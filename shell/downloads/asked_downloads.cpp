/*
 * Judges whether a download follows from something the person did, using two short queues: recent
 * clicks and addresses announced through expect. Each public member of the class first drops what
 * has expired, then adds or searches. Entries are added at the back, so the oldest is in front,
 * which requires callers to pass times that do not go backwards. asked_for uses up the entry it
 * matches, so one click covers one download, while follows_click only looks.
 */
#include "shell/downloads/asked_downloads.hpp"

#include <algorithm>
#include <utility>

#include "base/url.hpp"

namespace quillmark::shell::downloads {
namespace {

std::string_view without_fragment(std::string_view uri) {
    return uri.substr(0, uri.find('#'));
}

// A form sent with GET puts its fields after the address: the form's own address is before.
std::string_view without_query(std::string_view uri) {
    // The fragment goes first, so a question mark inside it is not taken for a query: "/get#a?b"
    // becomes "/get".
    uri = without_fragment(uri);
    return uri.substr(0, uri.find('?'));
}

// Only the address is lowered, so `scheme` must be given in lower case, with its colon.
bool starts_with_scheme(std::string_view uri, std::string_view scheme) {
    if (uri.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

bool targets(const Click& click, std::string_view uri) {
    switch (click.on) {
        case Click::On::Link:
            return without_fragment(click.target) == without_fragment(uri);
        case Click::On::SubmitButton:
            return without_query(click.target) == without_query(uri);
        case Click::On::Other:
            return false;
    }
    return false;
}

}  // namespace

// Gives scheme, host and any unusual port, or an empty string when there is no http or https
// origin. A blob address is judged by the address inside it. Port 443 under https is left out,
// while port 80 under https is kept as ":80".
std::string origin_of(std::string_view uri) {
    if (starts_with_scheme(uri, "blob:")) uri.remove_prefix(5);
    std::optional<Url> url = parse_absolute_url(uri);
    if (!url || !url->has_authority || url->host.empty()) return {};
    if (url->scheme != "http" && url->scheme != "https") return {};
    std::string origin = url->scheme + "://" + url->host;
    uint16_t default_port = url->scheme == "https" ? 443 : 80;
    if (url->port && *url->port != default_port) origin += ":" + std::to_string(*url->port);
    return origin;
}

void AskedDownloads::forget_expired(Clock::time_point now) {
    while (!m_clicks.empty() && now - m_clicks.front().at > kClickLasts) m_clicks.pop_front();
    while (!m_expected.empty() && now - m_expected.front().first > kExpectationLasts)
        m_expected.pop_front();
}

bool AskedDownloads::take(const std::function<bool(const Entry&)>& match) {
    // The latest click first: the one the person made last is what they asked for now.
    for (auto it = m_clicks.rbegin(); it != m_clicks.rend(); ++it) {
        if (!match(*it)) continue;
        // A reverse iterator's base is one element further on; stepping once more before taking it
        // gives the matched click itself.
        m_clicks.erase(std::next(it).base());
        return true;
    }
    return false;
}

void AskedDownloads::clicked(Click click, Clock::time_point now) {
    forget_expired(now);
    // An overlong target is forgotten but the click is not: it can no longer match an address, yet
    // still counts for blob and data downloads.
    if (click.target.size() > kLongestAddress) click = {Click::On::Other, click.document, ""};
    // The origin is all that a blob download is compared with, so shortening to it loses nothing
    // there.
    if (click.document.size() > kLongestAddress) click.document = origin_of(click.document);
    if (m_clicks.size() >= kRemembered) m_clicks.pop_front();
    m_clicks.push_back({now, std::move(click)});
}

bool AskedDownloads::follows_click(std::string_view uri, Clock::time_point now) {
    forget_expired(now);
    return std::any_of(m_clicks.begin(), m_clicks.end(),
                       [&](const Entry& entry) { return targets(entry.click, uri); });
}

void AskedDownloads::expect(std::string uri, Clock::time_point now) {
    forget_expired(now);
    if (m_expected.size() >= kRemembered) m_expected.pop_front();
    m_expected.emplace_back(now, std::move(uri));
}

bool AskedDownloads::asked_for(std::string_view uri, Clock::time_point now) {
    forget_expired(now);
    // Announced addresses must match in full, fragment included, and are tried first so that they
    // do not use up a click.
    auto expected = std::find_if(m_expected.begin(), m_expected.end(),
                                 [&](const auto& entry) { return entry.second == uri; });
    if (expected != m_expected.end()) {
        m_expected.erase(expected);
        return true;
    }
    if (starts_with_scheme(uri, "blob:")) {
        // A blob belongs to the document that made it: one of the top document's origin is
        // the top document's, or a frame's of the same origin, which it could script anyway.
        std::string made_by = origin_of(uri);
        // Without this, a blob of no known origin would match a click in a document that has none
        // either, as both give an empty string.
        if (made_by.empty()) return false;
        return take([&](const Entry& entry) { return origin_of(entry.click.document) == made_by; });
    }
    // A data address names no origin to compare, so the latest remembered click of whatever kind
    // is used up.
    if (starts_with_scheme(uri, "data:")) return take([](const Entry&) { return true; });
    return take([&](const Entry& entry) {
        // Only a link's click counts here; follows_click also accepts that of a submit button.
        return entry.click.on == Click::On::Link && targets(entry.click, uri);
    });
}

}  // namespace quillmark::shell::downloads
