#include "shell/core/page_load_state.hpp"

#include <utility>

namespace quillmark::shell {

void PageLoadState::started(const std::string& uri) {
    m_failed = false;
    m_unreachable_page_loading = std::exchange(m_unreachable_page_asked, false);
    m_started_uri = uri;
}

std::optional<PageLoadEvent> PageLoadState::committed(const std::string& uri) {
    if (m_unreachable_page_loading) return std::nullopt;
    // An address the engine refuses to load at all (a port it never connects to, such as 1)
    // raises no load failure: the engine commits a blank page in its place and finishes that. A
    // load that ends on a blank page it was not asked for has failed.
    if (uri == "about:blank" && m_started_uri != "about:blank") m_failed = true;
    return PageLoadEvent{uri, PageLoadEvent::Kind::Started};
}

std::optional<PageLoadEvent> PageLoadState::finished(const std::string& uri) {
    if (m_failed || m_unreachable_page_loading) return std::nullopt;
    return PageLoadEvent{uri, PageLoadEvent::Kind::Finished};
}

bool PageLoadState::failed() {
    m_failed = true;
    return !m_unreachable_page_loading;  // our own page needs no network
}

}  // namespace quillmark::shell
