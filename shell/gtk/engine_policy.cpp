#include <string>
#include <string_view>

#include "base/log.hpp"
#include "shell/gtk/gtk_window.hpp"

// The engine's questions on where a page may go: navigations, responses and new windows.
namespace quillmark::shell::gtk {

bool BrowserWindow::taken_link_click(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A click on a link (or its activation from the keyboard); a script's window.open is none.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    bool new_window =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE ||
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (!new_window) return false;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The engine's gesture flag is set for a script's click() too, while a person's key or click
    // is handled and for a while after: only the person's activation of this very link counts.
    if (!webkit_navigation_action_is_user_gesture(action) || !m_links->vouches_for(uri)) {
        log::debug("a link no person activated opens nothing: " +
                   std::string(uri ? std::string_view(uri).substr(0, 200) : ""));
        webkit_policy_decision_ignore(decision);
        return true;
    }
    const char* page = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    if (!m_delegate->link_click(uri ? uri : "", page ? page : "")) return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

bool BrowserWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            if (taken_link_click(decision, type)) return true;
            // Every frame's navigations come here. Those that the engine turns into downloads
            // are decided at the engine context, where only those a person asked for are kept.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            if (m_downloads) m_downloads->navigation(action);
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (m_delegate->navigation_allowed(uri ? uri : "")) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return true;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // A response the engine cannot display, or an attachment, is saved when the person's
            // click asked for it. Otherwise it is never made a download, which the engine's
            // default would do. Told to use it anyway, the engine would put its bytes in place
            // of the page as plain text; the load ends here instead, with the engine's policy
            // error, and the view keeps the page it had.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            auto choice = m_downloads ? m_downloads->decide_response(response)
                                      : WindowDownloads::Response::Refused;
            if (choice == WindowDownloads::Response::Saved) {
                webkit_policy_decision_download(decision);
            } else if (choice == WindowDownloads::Response::Shown ||
                       (!m_downloads &&
                        webkit_response_policy_decision_is_mime_type_supported(response))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return true;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            if (taken_link_click(decision, type)) return true;
            // The engine's default asks "create" for a web view, and gets none.
            return false;
        default:
            return false;
    }
}

}  // namespace quillmark::shell::gtk
