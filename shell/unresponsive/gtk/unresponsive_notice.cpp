/*
 * Shows a GTK info bar above a web view while StuckPage says its content process has been silent
 * too long, and hides it afterwards. The bar's buttons, the view's responsiveness and the end of
 * the web process arrive as signals and lead to update(), which decides from StuckPage alone
 * whether the bar shows. When a notice is due later, update() arms a one-shot timer that calls it
 * again. The callbacks carry a raw pointer to the notice, so the timer and the connections must go
 * before it does.
 */
#include "shell/unresponsive/gtk/unresponsive_notice.hpp"

#include <algorithm>
#include <string>

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::guarded;

namespace {

// GTK's predefined responses are negative, so a positive number cannot collide with kWait.
constexpr int kReload = 1;
// Wait answers Escape too: the info bar's close key gives this response.
constexpr int kWait = GTK_RESPONSE_CANCEL;

std::string notice_text() {
    // GLib may have no name to give, and a std::string must not be built from null.
    const char* name = g_get_application_name();
    return std::string(name && *name ? name : "The application") + ": the page is not responding.";
}

}  // namespace

UnresponsiveNotice::UnresponsiveNotice(GtkWidget* web_view, GtkBox* above_page)
    : m_web_view(web_view) {
    GtkWidget* bar = gtk_info_bar_new();
    // The bar is still floating: borrow() adds a reference of the notice's own, and
    // gtk_box_pack_start later sinks the floating one for the box. m_bar therefore stays valid
    // even after the box has gone.
    m_bar = GObjectPtr<GtkWidget>::borrow(bar);
    gtk_widget_set_name(bar, "unresponsive-notice");
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(notice_text().c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_show(label);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    m_wait = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Wait", kWait);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Reload", kReload);
    // What a screen reader says of the bar as it comes: its words.
    atk_object_set_name(gtk_widget_get_accessible(bar), notice_text().c_str());
    gtk_box_pack_start(above_page, bar, FALSE, FALSE, 0);
    // A gtk_widget_show_all on the window must not reveal the bar while the page answers. It does
    // not reach the bar's children either, which is why the label is shown by hand above.
    gtk_widget_set_no_show_all(bar, TRUE);

    // As the vector grows it moves the earlier connections, and SignalConnection's move
    // constructor registers its weak pointer anew at the new address.
    m_signals.emplace_back(
        bar,
        g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar*, int response, gpointer self) {
                             guarded("the unresponsive page's notice", [&] {
                                 static_cast<UnresponsiveNotice*>(self)->on_response(response);
                             });
                         }),
                         this));
    m_signals.emplace_back(
        web_view, g_signal_connect(web_view, "notify::is-web-process-responsive",
                                   G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer self) {
                                       guarded("a page's responsiveness", [&] {
                                           auto* me = static_cast<UnresponsiveNotice*>(self);
                                           // The notification carries no value, so the property is
                                           // read from the view.
                                           me->m_stuck.answering(
                                               webkit_web_view_get_is_web_process_responsive(
                                                   WEBKIT_WEB_VIEW(view)),
                                               StuckPage::Clock::now());
                                           me->update();
                                       });
                                   }),
                                   this));
    m_signals.emplace_back(
        web_view, g_signal_connect(web_view, "web-process-terminated",
                                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                                  gpointer self) {
                                       guarded("the end of a silent page", [&] {
                                           auto* me = static_cast<UnresponsiveNotice*>(self);
                                           // The silence is cleared first, so that update() finds
                                           // nothing due, drops the timer and hides the bar.
                                           me->m_stuck.ended();
                                           me->update();
                                       });
                                   }),
                                   this));
}

UnresponsiveNotice::~UnresponsiveNotice() {
    // Neither a timeout nor a signal may reach a notice that is going: clearing the vector
    // disconnects the handlers of objects that still live.
    m_timer.remove();
    m_signals.clear();
}

void UnresponsiveNotice::on_response(int response) {
    // Only the shown notice is answered: a hidden default button the window still activated,
    // say, asks nothing.
    if (!gtk_widget_get_visible(m_bar.get())) return;
    if (response == kReload) {
        // The engine reports the end as "web-process-terminated", which reloads the page.
        webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(m_web_view));
    } else if (response == kWait) {
        m_stuck.wait();
    }
    // After Wait nothing is due any more and the bar hides at once. After Reload it is ended(),
    // called from the "web-process-terminated" handler, that clears the silence.
    update();
}

void UnresponsiveNotice::update() {
    // Dropping the armed timeout before looking at the state keeps at most one pending, however
    // often the signals come.
    m_timer.remove();
    auto now = StuckPage::Clock::now();
    if (!m_stuck.notice(now)) {
        hide();
        if (auto due = m_stuck.notice_due()) {
            // Rounded up, so that the timeout does not come just before the notice is due: 4999.2
            // ms left becomes 5000. Should it come early all the same, update() arms another.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
            m_timer = glib::SourceId(g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(wait.count(), 1)),
                +[](gpointer self) -> gboolean {
                    auto* me = static_cast<UnresponsiveNotice*>(self);
                    // The source ends by the return value below, so its id is dropped before
                    // update(), which begins by removing what m_timer holds and may store a new
                    // timer there.
                    me->m_timer.forget();
                    guarded("the unresponsive page's notice", [&] { me->update(); });
                    return G_SOURCE_REMOVE;
                },
                this, nullptr));
        }
        return;
    }
    // A bar already showing is left alone: grabbing the focus again would pull it from Reload if
    // the person had moved there.
    if (gtk_widget_get_visible(m_bar.get())) return;
    gtk_widget_show(m_bar.get());
    // The page takes no key now: the keyboard goes where it can do something.
    gtk_info_bar_set_default_response(GTK_INFO_BAR(m_bar.get()), kWait);
    gtk_widget_grab_focus(m_wait);
}

void UnresponsiveNotice::hide() {
    if (!gtk_widget_get_visible(m_bar.get())) return;
    GtkWidget* toplevel = gtk_widget_get_toplevel(m_bar.get());
    GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // Asked before hiding, which takes the focus out of the bar. A focus elsewhere in the window
    // is left where it is.
    bool had_focus = window && gtk_window_get_focus(window) &&
                     gtk_widget_is_ancestor(gtk_window_get_focus(window), m_bar.get());
    // Enter is the page's again.
    if (window && gtk_window_get_default_widget(window) == m_wait)
        gtk_window_set_default(window, nullptr);
    gtk_widget_hide(m_bar.get());
    if (had_focus) gtk_widget_grab_focus(m_web_view);
}

}  // namespace quillmark::shell::gtk
