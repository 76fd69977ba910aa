#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/caret/gtk/resting_caret.hpp"
#include "shell/core/backend.hpp"
#include "shell/core/page_load_state.hpp"
#include "shell/downloads/gtk/downloads.hpp"
#include "shell/find/gtk/find_bar.hpp"
#include "shell/gtk/drag_target.hpp"
#include "shell/gtk/key_routing.hpp"
#include "shell/gtk/scheme_requests.hpp"
#include "shell/link_activation/gtk/link_witness.hpp"
#include "shell/notifications/gtk/page_notifications.hpp"
#include "shell/other_site/gtk/other_site_bar.hpp"
#include "shell/page_actions/gtk/page_actions.hpp"
#include "shell/sandbox/gtk/launcher_watch.hpp"
#include "shell/spelling/gtk/spell_checking.hpp"
#include "shell/toolkit/compat.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/unresponsive/gtk/unresponsive_notice.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::MessageArgument;
using toolkit::SignalConnection;

// The backend's features that each of its windows wires in, all of which outlive them: what
// pages may have of the desktop (the permission table's answers for the applications' origins,
// and notifications), when spelling starts, and the resting caret.
struct WindowFeatures {
    const std::vector<std::string>* application_origins = nullptr;
    PageNotifications* notifications = nullptr;
    SpellingStart* spelling = nullptr;
    RestingCaret* caret = nullptr;       // told of every key, click and change of focus
    LauncherWatch* launchers = nullptr;  // told when a page's content process is there
    Downloads* downloads = nullptr;
};

// A toplevel window of the application holding one web view, made from a window definition;
// with a title bar, it shows the application's menu bar.
class BrowserWindow final : public NativeWindow {
  public:
    BrowserWindow(WindowRequest& request, GtkApplication* application,
                  WebKitWebContext* web_context, const pages::PageStore* store,
                  const KeyRouting* key_routing = nullptr,
                  std::shared_ptr<PlatformServices> services = nullptr,
                  WindowFeatures features = {});
    ~BrowserWindow() override;

    void show() override;
    void focus() override;
    bool is_visible() const override;
    bool is_minimized() const override;
    void present() override;
    void minimize() override;
    void toggle_maximized() override;
    void toggle_fullscreen() override;
    void set_zoom(double level) override;
    void edit(EditCommand command) override;
    void destroy() override;
    void evaluate_script(const std::string& script) override;
    void reload() override;
    bool is_loading() const override;
    void show_unreachable_page(const std::string& html, const std::string& url) override;
    void set_accessible_name(const std::string& name) override;
    WindowInfo info() const override;
    void* native_window() const override { return m_window.get(); }
    void* native_web_view() const override { return m_web_view.get(); }

  private:
    // The construction, in its order: what each step wires.
    void create_content(const std::vector<std::string>& scripts, const std::string& channel_relay);
    void create_widgets(const config::WindowDefinition& def, WebKitWebContext* web_context,
                        const KeyRouting* key_routing);
    void set_up_window(const config::WindowDefinition& def, GtkApplication* application,
                       NativeWindow* parent);
    // A window with a title bar is a browser window: the page's keys, find, the way back.
    void add_browser_parts(const config::WindowDefinition& def, const std::string& start_url);
    void connect_window_signals();
    void connect_web_view_signals();
    void connect_message_channel();
    void watch_for_spelling(const config::WindowDefinition& def);
    void watch_input();
    void stop_holding_back_spelling();
    WebKitWebContext* web_context() const;
    void load_and_show(const config::WindowDefinition& def, const std::string& start_url);

    void configure_window(const config::WindowDefinition& def, GtkWindow* window,
                          NativeWindow* parent);
    void apply_window_functions(GtkWidget* widget);
    void centre_frame();
    void remember_restored_size();
    // The height of the window's menu bar, above its page; 0 without one.
    int menu_bar_height() const;
    // The window's content size less the menu bar: what its page has.
    void page_size(int& width, int& height) const;
    void on_load_changed(WebKitLoadEvent event);
    void on_load_failed(const char* uri, const GError* error);
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // A click on a link asking for a new window: taken by the shell when a person activated
    // that link, and ignored when none did; the page stays where it is either way.
    bool taken_link_click(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void on_channel_message(MessageArgument message);
    void on_notification(WebKitNotification* notification);
    void connect(gpointer instance, const char* signal, GCallback callback);

    std::unique_ptr<WindowDelegate> m_delegate;
    LocalSchemeHandler m_local_scheme;
    BridgeSchemeRequests m_bridge_requests;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<GtkWidget> m_web_view;
    std::vector<SignalConnection> m_signals;
    std::unique_ptr<DragTarget> m_drag_target;
    // Which links a person activated in the page.
    std::unique_ptr<LinkWitness> m_links;
    std::unique_ptr<UnresponsiveNotice> m_unresponsive;
    std::unique_ptr<WindowDownloads> m_downloads;
    // The window's child: the bars above the page, then the web view.
    GtkWidget* m_content_box = nullptr;
    std::unique_ptr<PageActions> m_page_actions;
    std::unique_ptr<FindBar> m_find_bar;
    std::unique_ptr<OtherSiteBar> m_other_site_bar;
    // Where the context menu's "Open Link in Browser" hands a link.
    std::shared_ptr<PlatformServices> m_services;
    WindowFeatures m_features;
    // Made hidden and not yet past its first load or shown: spelling waits for it (see
    // SpellingStart).
    bool m_holding_back_spelling = false;
    PageLoadState m_page_load;
    int m_functions = 0;
    bool m_always_on_top = false;
    bool m_centre_frame = false;
    // The page's size to come back to: the last one the window had while neither maximised nor
    // full screen, kept for the next run.
    int m_restored_width = 0;
    int m_restored_height = 0;
};

}  // namespace quillmark::shell::gtk
