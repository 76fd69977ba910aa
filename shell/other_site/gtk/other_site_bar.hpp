#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/backend.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

// The bar above a page off the application's origin (see shell/other_site/other_site.hpp): the
// site, whether its connection is secure, "Back to <application>" and "Open in Browser".
namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;

class OtherSiteBar {
  public:
    // For `view`, which outlives this, made to show the application at `application_address`;
    // `services` opens a page in the browser. The application is named as GLib names it.
    OtherSiteBar(WebKitWebView* view, std::string application_address,
                 std::shared_ptr<PlatformServices> services);
    ~OtherSiteBar();
    OtherSiteBar(const OtherSiteBar&) = delete;
    OtherSiteBar& operator=(const OtherSiteBar&) = delete;

    GtkWidget* widget() const { return m_bar.get(); }
    // The view committed a page; `ours` when it is our page for an address that could not be
    // reached.
    void page_committed(bool ours);

    // What the buttons do.
    void back_to_application();
    void open_in_browser();

  private:
    WebKitWebView* m_view;
    std::string m_application_address;
    std::string m_application_origin;
    std::shared_ptr<PlatformServices> m_services;
    GObjectPtr<GtkWidget> m_bar;
    GtkWidget* m_label;
    GtkWidget* m_open_in_browser;
    std::vector<SignalConnection> m_signals;
};

}  // namespace quillmark::shell::gtk
