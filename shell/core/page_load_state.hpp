#pragma once

#include <optional>
#include <string>

#include "shell/events.hpp"

namespace quillmark::shell {

// What a web view's page loads mean for the application, told the engine's load events in
// their order: which of them reach it as page-load events, and which failures are the network's.
// Our own page for an address that could not be reached is no page load of the application's.
class PageLoadState {
  public:
    // Our page for an address that could not be reached was asked for: the next load is it.
    void unreachable_page_asked() { m_unreachable_page_asked = true; }

    // The engine's load events, with the view's address at each; they give the event the
    // application hears, if any.
    void started(const std::string& uri);
    std::optional<PageLoadEvent> committed(const std::string& uri);
    std::optional<PageLoadEvent> finished(const std::string& uri);
    // The load failed (it then ends without a finished event): whether the failure is one of
    // the application's page, for which our page may be shown, rather than of our own.
    bool failed();
    // The current load is our page for an address that could not be reached.
    bool showing_unreachable_page() const { return m_unreachable_page_loading; }

  private:
    std::string m_started_uri;  // what the current load was asked to show
    bool m_failed = false;
    bool m_unreachable_page_asked = false;
    // The current load is our page for an address that could not be reached.
    bool m_unreachable_page_loading = false;
};

}  // namespace quillmark::shell
