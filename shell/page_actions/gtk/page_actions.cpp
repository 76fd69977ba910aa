/*
 * Ties a web view's reload, back, forward and print to named window actions and to the mouse's
 * side buttons. Changes of the view's address or history run update(), which sets what each action
 * can do now; the side buttons read that same state before they navigate. Printing outlives the
 * call that starts it, so print() hands the operation over to its own "finished" signal.
 */
#include "shell/page_actions/gtk/page_actions.hpp"

#include <string>

#include "shell/core/menu.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::guarded;
namespace {

// The action names come from the menu's own table, so that an item and the action behind it go by
// the same name.
std::string name_of(MenuAction action) {
    return std::string(to_string(action));
}

// The buttons that a mouse's side buttons report on X11 and Wayland alike.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

}  // namespace

// The actions and signal handlers keep `this`, so the object must stay where it was built; the
// deleted copy operations see to that.
PageActions::PageActions(GtkWidget* window, WebKitWebView* view)
    : m_window(window),
      m_view(view),
      m_reload(window, name_of(MenuAction::Reload), [this] { webkit_web_view_reload(m_view); }),
      m_reload_bypassing_cache(window, name_of(MenuAction::ReloadBypassingCache),
                               [this] { webkit_web_view_reload_bypass_cache(m_view); }),
      m_back(window, name_of(MenuAction::Back), [this] { webkit_web_view_go_back(m_view); }),
      m_forward(window, name_of(MenuAction::Forward),
                [this] { webkit_web_view_go_forward(m_view); }),
      m_print(window, name_of(MenuAction::Print), [this] { print(); }) {
    // The address decides whether there is a page to reload or print.
    m_signals.emplace_back(
        view, g_signal_connect(view, "notify::uri",
                               G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                                   guarded("a page's actions",
                                           [&] { static_cast<PageActions*>(self)->update(); });
                               }),
                               this));
    // The history can change apart from the address, and back and forward depend on it, so it is
    // watched as well.
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    m_signals.emplace_back(
        history, g_signal_connect(history, "changed",
                                  G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*,
                                                 gpointer, gpointer self) {
                                      guarded("a page's actions",
                                              [&] { static_cast<PageActions*>(self)->update(); });
                                  }),
                                  this));
    // Before the engine's own handler, which gives every button to the page: the side buttons
    // are the window's, as in a browser.
    m_signals.emplace_back(
        view, g_signal_connect(
                  view, "button-press-event",
                  G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                      // GDK reports a double click as two plain presses plus an extra event of
                      // another type. Only plain presses count here, so a quick double press goes
                      // two steps and not three.
                      if (event->type != GDK_BUTTON_PRESS) return FALSE;
                      auto* me = static_cast<PageActions*>(self);
                      if (event->button == kBackButton) {
                          if (me->m_back.enabled()) webkit_web_view_go_back(me->m_view);
                          // Returned even when there is nowhere to go, which stops the event: the
                          // page does not see a side button in one case and miss it in another.
                          return TRUE;
                      }
                      if (event->button == kForwardButton) {
                          if (me->m_forward.enabled()) webkit_web_view_go_forward(me->m_view);
                          return TRUE;
                      }
                      // Other buttons go on to the engine's handler; without this, clicks would
                      // not reach the page.
                      return FALSE;
                  }),
                  this));
    // Neither signal has reported anything yet, so the first state is set by hand.
    update();
}

void PageActions::update() {
    const char* uri = webkit_web_view_get_uri(m_view);
    // A view that has loaded nothing has a null or empty address, and there is nothing to reload
    // or print.
    const bool has_page = uri && *uri;
    m_reload.set_enabled(has_page);
    m_reload_bypassing_cache.set_enabled(has_page);
    m_print.set_enabled(has_page);
    m_back.set_enabled(webkit_web_view_can_go_back(m_view));
    m_forward.set_enabled(webkit_web_view_can_go_forward(m_view));
}

// The engine's print dialog, which runs its own loop until it is answered; the operation keeps
// itself until the printing it started has finished.
void PageActions::print() {
    auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_view));
    WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(m_window));
    // Any other answer starts no printing, and the local reference lets the operation go on
    // return.
    if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) return;
    // The operation's own reference goes with the handler's data when it has finished.
    auto* kept = new GObjectPtr<WebKitPrintOperation>(operation);
    g_signal_connect_data(
        operation.get(), "finished", G_CALLBACK(+[](WebKitPrintOperation* done, gpointer data) {
            // Found by its data pointer, which is unique to this operation. Disconnecting releases
            // the closure, which runs the function below and deletes the reference; the running
            // emission holds the operation until it is over.
            g_signal_handlers_disconnect_matched(done, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                 data);
        }),
        kept,
        +[](gpointer data, GClosure*) {
            delete static_cast<GObjectPtr<WebKitPrintOperation>*>(data);
        },
        GConnectFlags(0));
}

}  // namespace quillmark::shell::gtk
