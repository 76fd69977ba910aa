#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/core/backend.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::pages {
class PageStore;
}

// The two custom schemes every web view answers: the local scheme from the page store, and the
// bridge scheme through the window's delegate. Schemes are registered per engine context and
// each request is routed to the web view that made it. Every request is finished exactly once,
// on every path, also when its web view is gone.
namespace quillmark::shell::gtk {

inline constexpr const char* kBridgeScheme = "ipc";

// Registers both schemes on an engine context.
void register_schemes(WebKitWebContext* web_context);

// What a web view's local-scheme requests are answered with: the store, and the origin of that
// web view, fixed when it is created.
struct LocalSchemeHandler {
    const pages::PageStore* store;
    std::string origin;
};

// The bridge-scheme requests of one web view that are not finished yet: those whose body is
// being read, and those waiting for the shell's answer. An answer may never come; such requests
// are finished when the web view goes.
class BridgeSchemeRequests {
  public:
    explicit BridgeSchemeRequests(WindowDelegate& delegate);
    ~BridgeSchemeRequests();
    BridgeSchemeRequests(const BridgeSchemeRequests&) = delete;
    BridgeSchemeRequests& operator=(const BridgeSchemeRequests&) = delete;

    void take(WebKitURISchemeRequest* request);
    // Finishes every open request with an error and stops reading bodies.
    void finish_all();

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

// Attaches a web view's handlers, which the scheme callbacks look up; nullptr detaches them.
void attach_scheme_handlers(WebKitWebView* view, LocalSchemeHandler* local,
                            BridgeSchemeRequests* bridge);

}  // namespace quillmark::shell::gtk
