/*
 * Shows a GTK info bar over a web view whenever the committed page is another site than the
 * application, and carries out its two buttons. The owner calls page_committed() after each
 * commit; that asks other_site() what to say and shows or hides the bar. Both buttons arrive
 * through one "response" handler and end in back_to_application(), which prefers an entry of the
 * view's own history to a fresh load.
 */
#include "shell/other_site/gtk/other_site_bar.hpp"

#include "base/log.hpp"
#include "base/url.hpp"
#include "shell/other_site/other_site.hpp"
#include "shell/permissions/page_permissions.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::guarded;
namespace {

// Positive numbers, because GTK's own response ids are negative; the handler ignores any id but
// these two.
enum Response { kBack = 1, kOpenInBrowser = 2 };

// Far enough back for any way a person goes through other sites; a page that fills the history
// with entries of its own (pushState) is not searched without end.
constexpr int kMostStepsBack = 100;

// An address that does not parse, or is not http or https, gives empty text. other_site() then
// shows no bar and steps_back_to_application() finds nothing.
std::string origin_of(const std::string& address) {
    auto url = parse_absolute_url(address);
    auto origin = url ? web_origin(*url) : std::nullopt;
    return origin.value_or("");
}

// Only a web page goes to the browser: the desktop's handler for a file or another scheme may be
// a program that runs what it is given.
bool is_web_address(const char* uri) {
    auto url = parse_absolute_url(uri ? uri : "");
    return url && web_origin(*url);
}

// Speaks of the load that is committed now, so it has to be asked at commit time. Without TLS the
// call returns false; with TLS, a single error flag is enough to refuse.
bool certificate_accepted(WebKitWebView* view) {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    return webkit_web_view_get_tls_info(view, &certificate, &errors) && certificate && !errors;
}

}  // namespace

// The origin is computed from the member, not the parameter, which has been moved from by then.
// This relies on m_application_address being declared before m_application_origin.
OtherSiteBar::OtherSiteBar(WebKitWebView* view, std::string application_address,
                           std::shared_ptr<PlatformServices> services)
    : m_view(view),
      m_application_address(std::move(application_address)),
      m_application_origin(origin_of(m_application_address)),
      m_services(std::move(services)),
      m_bar(GObjectPtr<GtkWidget>::adopt(gtk_info_bar_new())),
      m_label(gtk_label_new("")),
      m_open_in_browser(gtk_button_new_with_label("Open in Browser")) {
    GtkInfoBar* bar = GTK_INFO_BAR(m_bar.get());
    gtk_widget_set_name(m_bar.get(), "other-site-bar");
    gtk_widget_set_name(m_label, "other-site");
    gtk_widget_set_name(m_open_in_browser, "open-in-browser");
    // Plain text, never markup: the site is the page's to choose.
    gtk_label_set_ellipsize(GTK_LABEL(m_label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_label_set_selectable(GTK_LABEL(m_label), FALSE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), m_label);
    const char* name = g_get_application_name();
    GtkWidget* back = gtk_button_new_with_label(back_button_text(name ? name : "").c_str());
    gtk_widget_set_name(back, "back-to-application");
    gtk_info_bar_add_action_widget(bar, back, kBack);
    gtk_info_bar_add_action_widget(bar, m_open_in_browser, kOpenInBrowser);
    gtk_widget_show_all(m_bar.get());
    // The order matters: show_all first makes the label and buttons visible, so that showing the
    // bar alone later is enough. The no-show-all flag then keeps a show_all on the window from
    // revealing the bar before a page calls for it.
    gtk_widget_set_no_show_all(m_bar.get(), TRUE);
    gtk_widget_hide(m_bar.get());
    m_signals.emplace_back(
        bar,
        g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar*, int response, gpointer self) {
                             guarded("the other site's bar", [&] {
                                 auto* me = static_cast<OtherSiteBar*>(self);
                                 if (response == kBack) me->back_to_application();
                                 if (response == kOpenInBrowser) me->open_in_browser();
                             });
                         }),
                         this));
}

OtherSiteBar::~OtherSiteBar() = default;

void OtherSiteBar::page_committed(bool ours) {
    const char* uri = webkit_web_view_get_uri(m_view);
    // A null address is passed as empty text, for which other_site() gives nothing, so the bar
    // hides.
    auto site =
        other_site(uri ? uri : "", m_application_origin, ours, certificate_accepted(m_view));
    if (!site) {
        gtk_widget_hide(m_bar.get());
        return;
    }
    gtk_label_set_text(GTK_LABEL(m_label), other_site_text(*site).c_str());
    // A page such as "data:" still gets the bar and its way back, but not the browser button.
    gtk_widget_set_sensitive(m_open_in_browser, is_web_address(uri));
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_bar.get()),
                                  site->secure ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING);
    gtk_widget_show(m_bar.get());
}

void OtherSiteBar::back_to_application() {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(m_view);
    std::vector<std::string> history;
    // The list counts backwards from the current page, so step 1 is the item at -1 and lands in
    // history[0]. The loop ends at the oldest entry or at the limit.
    for (int step = 1; step <= kMostStepsBack; ++step) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, -step);
        if (!item) break;
        const char* uri = webkit_back_forward_list_item_get_uri(item);
        history.emplace_back(uri ? uri : "");
    }
    if (auto steps = steps_back_to_application(history, m_application_origin)) {
        // The result is a step count, not an index: if history[0] is a login page and history[1]
        // the application, it is 2 and the item at -2 is opened.
        webkit_web_view_go_to_back_forward_list_item(
            m_view, webkit_back_forward_list_get_nth_item(list, -static_cast<int>(*steps)));
        return;
    }
    // No page of the application was found in the steps searched, for instance when the window's
    // history starts on another site.
    webkit_web_view_load_uri(m_view, m_application_address.c_str());
}

void OtherSiteBar::open_in_browser() {
    const char* uri = webkit_web_view_get_uri(m_view);
    if (is_web_address(uri) && m_services) {
        if (auto failure = m_services->open_uri(uri, std::nullopt))
            log::debug("the page did not open in the browser: " + *failure);
    }
    // The window returns to the application whether or not the browser took the page; a failure is
    // only logged.
    back_to_application();
}

}  // namespace quillmark::shell::gtk
