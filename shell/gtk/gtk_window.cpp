#include "shell/gtk/gtk_window.hpp"

#include <utility>

#include "pages/local_page.hpp"
#include "shell/context_menu/gtk/web_context_menu.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/web_view_setup.hpp"
#include "shell/offline/gtk/load_failure.hpp"
#include "shell/permissions/gtk/permission_requests.hpp"
#include "shell/toolkit/guard.hpp"
#include "shell/unresponsive/gtk/unresponsive_notice.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using toolkit::GObjectPtr;
using toolkit::guarded;
using toolkit::message_value;
using toolkit::MessageArgument;

BrowserWindow::BrowserWindow(WindowRequest& request, GtkApplication* application,
                             WebKitWebContext* web_context, const pages::PageStore* store,
                             const KeyRouting* key_routing,
                             std::shared_ptr<PlatformServices> services, WindowFeatures features)
    : m_delegate(std::move(request.delegate)),
      m_local_scheme{store, pages::web_view_origin(request.start_url)},
      m_bridge_requests(*m_delegate),
      m_services(std::move(services)),
      m_features(features) {
    const config::WindowDefinition& def = request.definition;
    create_content(request.scripts, request.channel_relay);
    create_widgets(def, web_context, key_routing);
    attach_scheme_handlers(WEBKIT_WEB_VIEW(m_web_view.get()), &m_local_scheme, &m_bridge_requests);
    set_up_window(def, application, request.parent);
    add_window_actions(m_window.get(), *m_delegate, m_signals);
    add_browser_parts(def, request.start_url);
    connect_window_signals();
    connect_web_view_signals();
    if (def.drag_drop_enabled)
        m_drag_target = std::make_unique<DragTarget>(m_web_view.get(), *m_delegate);
    connect_message_channel();
    watch_for_spelling(def);
    watch_input();
    load_and_show(def, request.start_url);
}

// Tells the backend's SpellingStart what it waits for.
void BrowserWindow::watch_for_spelling(const config::WindowDefinition& def) {
    if (!m_features.spelling) return;
    m_features.spelling->window_made(web_context(), !def.visible);
    m_holding_back_spelling = !def.visible;
}

// Every key, click, touch and change of focus, before the toolkit hands it on: the first key or
// click switches spelling on at once if start-up has not done it yet, and a caret the resting
// caret held blinks again as it moves.
void BrowserWindow::watch_input() {
    if (!m_features.spelling && !m_features.caret) return;
    auto input = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
        auto* me = static_cast<BrowserWindow*>(self);
        guarded("a key or click", [&] {
            const bool key_or_click =
                event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS;
            if (me->m_features.spelling && key_or_click)
                me->m_features.spelling->input_coming(me->web_context());
            if (me->m_features.caret) me->m_features.caret->heard_input();
        });
        return FALSE;
    });
    // Keys reach the toplevel before its focus; clicks and touches reach the view under them
    // first.
    connect(m_window.get(), "key-press-event", input);
    connect(m_window.get(), "focus-in-event", input);
    connect(m_window.get(), "focus-out-event", input);
    connect(m_web_view.get(), "button-press-event", input);
    connect(m_web_view.get(), "touch-event", input);
}

WebKitWebContext* BrowserWindow::web_context() const {
    return webkit_web_view_get_context(WEBKIT_WEB_VIEW(m_web_view.get()));
}

void BrowserWindow::stop_holding_back_spelling() {
    if (!std::exchange(m_holding_back_spelling, false) || !m_features.spelling) return;
    m_features.spelling->hidden_window_settled(web_context());
}

void BrowserWindow::create_content(const std::vector<std::string>& scripts,
                                   const std::string& channel_relay) {
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_page_scripts(m_content.get(), scripts, channel_relay);
    m_links = std::make_unique<LinkWitness>(m_content.get());
}

void BrowserWindow::create_widgets(const config::WindowDefinition& def,
                                   WebKitWebContext* web_context, const KeyRouting* key_routing) {
    // A toplevel's first reference is GTK's own (see GObjectPtr): the window keeps one of ours.
    m_window = GObjectPtr<GtkWidget>::borrow(new_application_window(def.decorations, key_routing));
    m_web_view = GObjectPtr<GtkWidget>::adopt(create_web_view(def, web_context, m_content.get()));
}

void BrowserWindow::set_up_window(const config::WindowDefinition& def, GtkApplication* application,
                                  NativeWindow* parent) {
    GtkWindow* window = GTK_WINDOW(m_window.get());
    if (application) gtk_window_set_application(window, application);
    configure_window(def, window, parent);

    // The page, below the bars that come and go above it.
    m_content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), m_content_box);
    gtk_box_pack_end(GTK_BOX(m_content_box), m_web_view.get(), TRUE, TRUE, 0);
    gtk_widget_show(m_content_box);
    gtk_widget_show(m_web_view.get());
    m_unresponsive = std::make_unique<UnresponsiveNotice>(m_web_view.get(), GTK_BOX(m_content_box));
    if (m_features.downloads)
        m_downloads = std::make_unique<WindowDownloads>(
            m_features.downloads, WEBKIT_WEB_VIEW(m_web_view.get()), m_content.get(),
            GTK_BOX(m_content_box), window);
}

void BrowserWindow::add_browser_parts(const config::WindowDefinition& def,
                                      const std::string& start_url) {
    if (!def.decorations) return;
    WebKitWebView* view = WEBKIT_WEB_VIEW(m_web_view.get());
    m_page_actions = std::make_unique<PageActions>(m_window.get(), view);
    m_other_site_bar = std::make_unique<OtherSiteBar>(view, start_url, m_services);
    m_find_bar = std::make_unique<FindBar>(m_window.get(), view);
    gtk_box_pack_start(GTK_BOX(m_content_box), m_other_site_bar->widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_content_box), m_find_bar->widget(), FALSE, FALSE, 0);
}

void BrowserWindow::connect_window_signals() {
    connect(m_window.get(), "delete-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                guarded("a close request",
                        [&] { static_cast<BrowserWindow*>(self)->m_delegate->close_requested(); });
                return TRUE;
            }));
    connect(m_window.get(), "notify::is-active",
            G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self) {
                if (!gtk_window_is_active(GTK_WINDOW(window))) return;
                guarded("a window brought to the front",
                        [&] { static_cast<BrowserWindow*>(self)->m_delegate->brought_to_front(); });
            }));
    connect(m_window.get(), "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                static_cast<BrowserWindow*>(self)->apply_window_functions(widget);
            }));
    connect(m_window.get(), "size-allocate",
            G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                static_cast<BrowserWindow*>(self)->remember_restored_size();
            }));
    connect(m_window.get(), "map-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                auto* me = static_cast<BrowserWindow*>(self);
                if (std::exchange(me->m_centre_frame, false)) me->centre_frame();
                return FALSE;
            }));
}

void BrowserWindow::connect_web_view_signals() {
    connect(m_web_view.get(), "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                guarded("a page-load event",
                        [&] { static_cast<BrowserWindow*>(self)->on_load_changed(event); });
            }));
    connect(m_web_view.get(), "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                           gpointer self) -> gboolean {
                guarded("a load failure",
                        [&] { static_cast<BrowserWindow*>(self)->on_load_failed(uri, error); });
                return TRUE;
            }));
    connect(m_web_view.get(), "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                bool claimed = false;
                guarded("a policy decision", [&] {
                    claimed = static_cast<BrowserWindow*>(self)->decide_policy(decision, type);
                });
                return claimed;
            }));
    // No web view is ever given for a new window, whether a script opens it or a link or form
    // targets it: no window opens, and the page that asked stays as it is.
    connect(m_web_view.get(), "create",
            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                return nullptr;
            }));
    // Every item of the engine's menu decided by what it does here; a page that prevents its
    // own contextmenu event never gets this far.
    connect(m_web_view.get(), "context-menu",
            G_CALLBACK(+[](WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                           WebKitHitTestResult* hit, gpointer self) -> gboolean {
                bool shown = false;
                guarded("a context menu", [&] {
                    auto* me = static_cast<BrowserWindow*>(self);
                    shown = shape_context_menu(
                        view, menu, hit, me->m_services,
                        me->m_downloads ? me->m_downloads->downloader() : nullptr);
                });
                return !shown;
            }));
    // Every permission a page asks for is answered by the table, at once: nobody is asked.
    connect(m_web_view.get(), "permission-request",
            G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request,
                           gpointer self) -> gboolean {
                auto* me = static_cast<BrowserWindow*>(self);
                static const std::vector<std::string> none;
                guarded(
                    "a permission request",
                    [&] {
                        answer_request(request, webkit_web_view_get_uri(view),
                                       me->m_features.application_origins
                                           ? *me->m_features.application_origins
                                           : none);
                    },
                    [&] { webkit_permission_request_deny(request); });
                return TRUE;
            }));
    // The engine's own way of showing them is never used: the application sends them.
    connect(m_web_view.get(), "show-notification",
            G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification,
                           gpointer self) -> gboolean {
                guarded("a page's notification",
                        [&] { static_cast<BrowserWindow*>(self)->on_notification(notification); });
                return TRUE;
            }));
    connect(m_web_view.get(), "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                guarded("a content-process termination", [&] {
                    static_cast<BrowserWindow*>(self)->m_delegate->content_process_terminated();
                });
            }));
}

void BrowserWindow::connect_message_channel() {
    connect(m_content.get(), "script-message-received::ipc",
            G_CALLBACK(+[](WebKitUserContentManager*, MessageArgument message, gpointer self) {
                guarded("a message-channel text",
                        [&] { static_cast<BrowserWindow*>(self)->on_channel_message(message); });
            }));
    // Only in the relay's world: a handler of the page's world would take texts from any
    // document the view shows, without a word of which one sent them.
    webkit_user_content_manager_register_script_message_handler_in_world(m_content.get(), "ipc",
                                                                         kChannelWorld);
}

void BrowserWindow::load_and_show(const config::WindowDefinition& def,
                                  const std::string& start_url) {
    if (def.focus && def.focusable) gtk_widget_grab_focus(m_web_view.get());
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web_view.get()), start_url.c_str());
    if (def.visible) {
        gtk_widget_show(m_window.get());
        if (def.focus) gtk_window_present(GTK_WINDOW(m_window.get()));
    }
}

BrowserWindow::~BrowserWindow() {
    destroy();
}

void BrowserWindow::destroy() {
    if (!m_window) return;
    if (m_features.notifications) m_features.notifications->forget(this);
    stop_holding_back_spelling();
    m_signals.clear();
    m_unresponsive.reset();
    // Nothing of the page is kept in its content process (its storage and cookies are the
    // network process's), and one stuck in a script would not end with the view: it would run
    // on, a core at full speed, after the program.
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(m_web_view.get()));
    m_drag_target.reset();
    m_downloads.reset();
    m_page_actions.reset();
    m_find_bar.reset();
    m_other_site_bar.reset();
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_content.get(), "ipc",
                                                                           kChannelWorld);
    m_links.reset();
    attach_scheme_handlers(WEBKIT_WEB_VIEW(m_web_view.get()), nullptr, nullptr);
    m_bridge_requests.finish_all();
    gtk_widget_destroy(m_window.get());
    m_web_view = {};
    m_window = {};
}

namespace {

// The first part of a page's string, enough for the head of any message of the transport's.
std::optional<std::string> string_start(JSCValue* text) {
    constexpr int kStart = 16 * 1024;
    JSCContext* context = jsc_value_get_context(text);
    auto slice = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(
        context, "(text, end) => String.prototype.slice.call(text, 0, end)", -1));
    if (!slice || !jsc_value_is_function(slice.get())) return std::nullopt;
    auto start = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
        slice.get(), JSC_TYPE_VALUE, text, G_TYPE_INT, kStart, G_TYPE_NONE));
    if (!start || !jsc_value_is_string(start.get())) return std::nullopt;
    GCharPtr converted(jsc_value_to_string(start.get()));
    return converted ? std::optional<std::string>(converted.get()) : std::nullopt;
}

}  // namespace

void BrowserWindow::on_channel_message(MessageArgument message) {
    // The relay sends [the sending document's address, the text]; nothing else reaches this
    // world's handler.
    JSCValue* value = message_value(message);
    if (!value || !jsc_value_is_array(value)) return;
    auto string_at = [value](guint index) -> std::optional<std::string> {
        auto item =
            GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, index));
        if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
        GCharPtr text(jsc_value_to_string(item.get()));
        return text ? std::optional<std::string>(text.get()) : std::nullopt;
    };
    std::optional<std::string> sender = string_at(0);
    auto text = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 1));
    if (!sender || !text || !jsc_value_is_string(text.get())) return;
    std::optional<std::string> start = string_start(text.get());
    if (!start) return;
    m_delegate->bridge_message(*sender, ChannelText(std::move(*start), [text] {
        GCharPtr whole(jsc_value_to_string(text.get()));
        return std::string(whole ? whole.get() : "");
    }));
}

void BrowserWindow::on_notification(WebKitNotification* notification) {
    if (!m_features.notifications || !m_features.application_origins) return;
    m_features.notifications->page_sent(WEBKIT_WEB_VIEW(m_web_view.get()), notification,
                                        *m_features.application_origins, this,
                                        [this] { present(); });
}

void BrowserWindow::on_load_changed(WebKitLoadEvent event) {
    const char* view_uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    const std::string uri = view_uri ? view_uri : "";
    std::optional<PageLoadEvent> heard;
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            m_page_load.started(uri);
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (m_features.launchers) m_features.launchers->look();
            heard = m_page_load.committed(uri);
            if (m_find_bar) m_find_bar->page_changed();
            if (m_other_site_bar)
                m_other_site_bar->page_committed(m_page_load.showing_unreachable_page());
            break;
        case WEBKIT_LOAD_FINISHED:
            stop_holding_back_spelling();
            if (m_features.spelling) m_features.spelling->page_loaded(web_context());
            heard = m_page_load.finished(uri);
            break;
        default:
            break;
    }
    if (heard) m_delegate->page_load(*heard);
}

// The engine reports here only the top frame's failures; a frame's or a resource's own never
// reach it. Our page is put in place of the view's content while the failure is reported, as
// the engine expects of an error page, so that its back-forward list stays as it was.
void BrowserWindow::on_load_failed(const char* uri, const GError* error) {
    // A failed load ends without a finished event; unless the shell puts our page in its place,
    // the view keeps what it held: no engine error page.
    if (!m_page_load.failed()) return;
    if (auto failure = network_failure(error))
        m_delegate->page_unreachable(uri ? uri : "", *failure);
}

void BrowserWindow::connect(gpointer instance, const char* signal, GCallback callback) {
    gulong id = g_signal_connect(instance, signal, callback, this);
    m_signals.emplace_back(instance, id);
}

}  // namespace quillmark::shell::gtk
