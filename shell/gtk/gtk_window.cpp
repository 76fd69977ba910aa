#include "shell/gtk/gtk_window.hpp"

#include <cmath>
#include <utility>

#include "bridge/scripts.hpp"
#include "pages/local_page.hpp"
#include "shell/context_menu/gtk/web_context_menu.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/offline/gtk/load_failure.hpp"
#include "shell/permissions/gtk/permission_requests.hpp"
#include "shell/rendering/rendering.hpp"
#include "shell/toolkit/guard.hpp"
#include "shell/window_state/window_state.hpp"

namespace quillmark::shell::gtk {
namespace {

#ifdef NDEBUG
constexpr bool kDevtoolsByDefault = false;
#else
constexpr bool kDevtoolsByDefault = true;
#endif

GdkRGBA to_rgba(const config::Color& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

int to_pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

GObjectPtr<WebKitSettings> web_view_settings(const config::WindowDefinition& def) {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    if (def.user_agent) webkit_settings_set_user_agent(settings.get(), def.user_agent->c_str());
    webkit_settings_set_enable_javascript(settings.get(), !def.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings.get(),
                                                def.devtools.value_or(kDevtoolsByDefault));
    // Accelerated compositing on a software renderer costs time and memory and buys nothing
    // (see hardware_rendering); with a GPU the engine keeps its own policy.
    if (!hardware_rendering_here()) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
}

GtkWidget* create_web_view(const config::WindowDefinition& def, WebKitWebContext* web_context,
                           WebKitUserContentManager* content) {
    auto settings = web_view_settings(def);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                settings.get(), "user-content-manager", content, nullptr));
    if (def.transparent || def.background_color) {
        GdkRGBA color = def.transparent ? GdkRGBA{0, 0, 0, 0} : to_rgba(*def.background_color);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &color);
    }
    return view;
}

// The work area of the monitor where the toolkit centres a new window: the one under the
// pointer, else the primary one.
std::optional<WindowSize> placement_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return WindowSize{area.width, area.height};
}

}  // namespace

GtkNativeWindow::GtkNativeWindow(WindowRequest& request, GtkApplication* application,
                                 WebKitWebContext* web_context, const pages::PageStore* store,
                                 const KeyRouting* key_routing,
                                 std::shared_ptr<PlatformServices> services, SharedParts shared)
    : m_delegate(std::move(request.delegate)),
      m_local_scheme{store, pages::web_view_origin(request.start_url)},
      m_bridge_requests(*m_delegate),
      m_services(std::move(services)),
      m_shared(shared) {
    const config::WindowDefinition& def = request.definition;
    create_content(request.scripts, request.channel_relay);
    create_widgets(def, web_context, key_routing);
    attach_scheme_handlers(WEBKIT_WEB_VIEW(m_web_view.get()), &m_local_scheme, &m_bridge_requests);
    set_up_window(def, application, request.parent);
    add_window_actions(m_window.get(), *m_delegate, m_signals);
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
void GtkNativeWindow::watch_for_spelling(const config::WindowDefinition& def) {
    if (!m_shared.spelling) return;
    m_shared.spelling->window_made(web_context(), !def.visible);
    m_hidden_unsettled = !def.visible;
}

// Every key, click, touch and change of focus, before the toolkit hands it on: the first key or
// click switches spelling on at once if start-up has not done it yet, and a caret the resting
// caret held blinks again as it moves.
void GtkNativeWindow::watch_input() {
    if (!m_shared.spelling && !m_shared.caret) return;
    auto input = G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
        auto* me = static_cast<GtkNativeWindow*>(self);
        guarded("a key or click", [&] {
            const bool key_or_click =
                event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS;
            if (me->m_shared.spelling && key_or_click)
                me->m_shared.spelling->input_coming(me->web_context());
            if (me->m_shared.caret) me->m_shared.caret->heard_input();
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

WebKitWebContext* GtkNativeWindow::web_context() const {
    return webkit_web_view_get_context(WEBKIT_WEB_VIEW(m_web_view.get()));
}

void GtkNativeWindow::settle_for_spelling() {
    if (!std::exchange(m_hidden_unsettled, false) || !m_shared.spelling) return;
    m_shared.spelling->hidden_window_settled(web_context());
}

void GtkNativeWindow::create_content(const std::vector<std::string>& scripts,
                                     const std::string& channel_relay) {
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_scripts(scripts, channel_relay);
}

void GtkNativeWindow::create_widgets(const config::WindowDefinition& def,
                                     WebKitWebContext* web_context, const KeyRouting* key_routing) {
    // A toplevel's first reference is GTK's own (see GObjectPtr): the window keeps one of ours.
    m_window = GObjectPtr<GtkWidget>::borrow(new_application_window(def.decorations, key_routing));
    m_web_view = GObjectPtr<GtkWidget>::adopt(create_web_view(def, web_context, m_content.get()));
}

void GtkNativeWindow::set_up_window(const config::WindowDefinition& def,
                                    GtkApplication* application, NativeWindow* parent) {
    GtkWindow* window = GTK_WINDOW(m_window.get());
    if (application) gtk_window_set_application(window, application);
    configure_window(def, window, parent);

    gtk_container_add(GTK_CONTAINER(window), m_web_view.get());
    gtk_widget_show(m_web_view.get());
}

void GtkNativeWindow::connect_window_signals() {
    connect(m_window.get(), "delete-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                guarded("a close request", [&] {
                    static_cast<GtkNativeWindow*>(self)->m_delegate->close_requested();
                });
                return TRUE;
            }));
    connect(m_window.get(), "notify::is-active",
            G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer self) {
                if (!gtk_window_is_active(GTK_WINDOW(window))) return;
                guarded("a window brought to the front", [&] {
                    static_cast<GtkNativeWindow*>(self)->m_delegate->brought_to_front();
                });
            }));
    connect(m_window.get(), "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                static_cast<GtkNativeWindow*>(self)->apply_window_functions(widget);
            }));
    connect(m_window.get(), "size-allocate",
            G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                static_cast<GtkNativeWindow*>(self)->remember_restored_size();
            }));
    connect(m_window.get(), "map-event",
            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                auto* me = static_cast<GtkNativeWindow*>(self);
                if (std::exchange(me->m_centre_frame, false)) me->centre_frame();
                return FALSE;
            }));
}

void GtkNativeWindow::connect_web_view_signals() {
    connect(m_web_view.get(), "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                guarded("a page-load event",
                        [&] { static_cast<GtkNativeWindow*>(self)->on_load_changed(event); });
            }));
    connect(m_web_view.get(), "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                           gpointer self) -> gboolean {
                guarded("a load failure",
                        [&] { static_cast<GtkNativeWindow*>(self)->on_load_failed(uri, error); });
                return TRUE;
            }));
    connect(m_web_view.get(), "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                bool claimed = false;
                guarded("a policy decision", [&] {
                    claimed = static_cast<GtkNativeWindow*>(self)->decide_policy(decision, type);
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
                    shown = shape_context_menu(view, menu, hit,
                                               static_cast<GtkNativeWindow*>(self)->m_services);
                });
                return !shown;
            }));
    // Every permission a page asks for is answered by the table, at once: nobody is asked.
    connect(m_web_view.get(), "permission-request",
            G_CALLBACK(+[](WebKitWebView* view, WebKitPermissionRequest* request,
                           gpointer self) -> gboolean {
                auto* me = static_cast<GtkNativeWindow*>(self);
                static const std::vector<std::string> none;
                guarded(
                    "a permission request",
                    [&] {
                        answer_request(request, webkit_web_view_get_uri(view),
                                       me->m_shared.application_origins
                                           ? *me->m_shared.application_origins
                                           : none);
                    },
                    [&] { webkit_permission_request_deny(request); });
                return TRUE;
            }));
    // The engine's own way of showing them is never used: the application sends them.
    connect(m_web_view.get(), "show-notification",
            G_CALLBACK(
                +[](WebKitWebView*, WebKitNotification* notification, gpointer self) -> gboolean {
                    guarded("a page's notification", [&] {
                        static_cast<GtkNativeWindow*>(self)->on_notification(notification);
                    });
                    return TRUE;
                }));
    connect(m_web_view.get(), "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                guarded("a content-process termination", [&] {
                    static_cast<GtkNativeWindow*>(self)->m_delegate->content_process_terminated();
                });
            }));
}

void GtkNativeWindow::connect_message_channel() {
    connect(m_content.get(), "script-message-received::ipc",
            G_CALLBACK(+[](WebKitUserContentManager*, MessageArgument message, gpointer self) {
                guarded("a message-channel text",
                        [&] { static_cast<GtkNativeWindow*>(self)->on_channel_message(message); });
            }));
    // Only in the relay's world: a handler of the page's world would take texts from any
    // document the view shows, without a word of which one sent them.
    webkit_user_content_manager_register_script_message_handler_in_world(m_content.get(), "ipc",
                                                                         kChannelWorld);
}

void GtkNativeWindow::load_and_show(const config::WindowDefinition& def,
                                    const std::string& start_url) {
    if (def.focus && def.focusable) gtk_widget_grab_focus(m_web_view.get());
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web_view.get()), start_url.c_str());
    if (def.visible) {
        gtk_widget_show(m_window.get());
        if (def.focus) gtk_window_present(GTK_WINDOW(m_window.get()));
    }
}

GtkNativeWindow::~GtkNativeWindow() {
    destroy();
}

void GtkNativeWindow::show() {
    // A window the user has minimised stays minimised: presenting it would restore it.
    if (is_visible() && is_minimized()) return;
    settle_for_spelling();
    gtk_widget_show(m_window.get());
    gtk_window_present(GTK_WINDOW(m_window.get()));
    // The launch is complete once a window is shown on request: the main window's reveal.
    // GDK holds the launch's startup id (DESKTOP_STARTUP_ID) and sends it the first time only.
    gdk_notify_startup_complete();
}

void GtkNativeWindow::focus() {
    gtk_window_present(GTK_WINDOW(m_window.get()));
}

bool GtkNativeWindow::is_visible() const {
    return m_window && gtk_widget_get_visible(m_window.get());
}

bool GtkNativeWindow::is_minimized() const {
    GdkWindow* gdk_window = m_window ? gtk_widget_get_window(m_window.get()) : nullptr;
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

void GtkNativeWindow::present() {
    if (!is_visible()) return;
    gtk_window_deiconify(GTK_WINDOW(m_window.get()));
    gtk_window_present(GTK_WINDOW(m_window.get()));
}

void GtkNativeWindow::minimize() {
    if (m_window) gtk_window_iconify(GTK_WINDOW(m_window.get()));
}

void GtkNativeWindow::toggle_maximized() {
    if (!m_window) return;
    GtkWindow* window = GTK_WINDOW(m_window.get());
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

void GtkNativeWindow::toggle_fullscreen() {
    if (!m_window) return;
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(GTK_WINDOW(m_window.get()));
    } else {
        gtk_window_fullscreen(GTK_WINDOW(m_window.get()));
    }
}

void GtkNativeWindow::set_zoom(double level) {
    if (m_web_view) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(m_web_view.get()), level);
}

void GtkNativeWindow::remember_restored_size() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (!gdk_window || !gtk_widget_get_mapped(m_window.get())) return;
    constexpr int kNotRestored = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                 GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_ICONIFIED;
    if (gdk_window_get_state(gdk_window) & kNotRestored) return;
    page_size(m_restored_width, m_restored_height);
}

// The menu bar is the application window's own child, beside the web view, made when the window
// is realised: its height is the one it was given once it is there, and before that the one a
// menu bar of the application's menu asks for.
int GtkNativeWindow::menu_bar_height() const {
    if (!GTK_IS_APPLICATION_WINDOW(m_window.get()) ||
        !gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(m_window.get())))
        return 0;
    GtkWidget* menu_bar = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(m_window.get()),
        +[](GtkWidget* child, gpointer found) {
            if (GTK_IS_MENU_BAR(child)) *static_cast<GtkWidget**>(found) = child;
        },
        &menu_bar);
    if (menu_bar && gtk_widget_get_realized(menu_bar))
        return gtk_widget_get_visible(menu_bar) ? gtk_widget_get_allocated_height(menu_bar) : 0;
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(m_window.get()));
    GMenuModel* model = application ? gtk_application_get_menubar(application) : nullptr;
    gboolean desktop_shows_it = FALSE;
    g_object_get(gtk_widget_get_settings(m_window.get()), "gtk-shell-shows-menubar",
                 &desktop_shows_it, nullptr);
    if (!model || desktop_shows_it) return 0;
    auto measured = GObjectPtr<GtkWidget>::adopt(
        GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new_from_model(model))));
    // Measured as it would be shown: a hidden widget asks for no room.
    gtk_widget_show(measured.get());
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(measured.get(), &minimum, &natural);
    gtk_widget_destroy(measured.get());
    return natural;
}

void GtkNativeWindow::page_size(int& width, int& height) const {
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
    height = std::max(height - menu_bar_height(), 0);
}

// The window holds nothing but its web view (and the menu bar, which never keeps the focus):
// what has the keyboard focus is the page element that the engine's editing commands act on.
void GtkNativeWindow::edit(EditCommand command) {
    if (!m_window) return;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window.get()));
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return;
    const char* name = nullptr;
    switch (command) {
        case EditCommand::Undo:
            name = WEBKIT_EDITING_COMMAND_UNDO;
            break;
        case EditCommand::Redo:
            name = WEBKIT_EDITING_COMMAND_REDO;
            break;
        case EditCommand::Cut:
            name = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case EditCommand::Copy:
            name = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case EditCommand::Paste:
            name = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        case EditCommand::SelectAll:
            name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
            break;
    }
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), name);
}

void GtkNativeWindow::destroy() {
    if (!m_window) return;
    if (m_shared.notifications) m_shared.notifications->forget(this);
    settle_for_spelling();
    m_signals.clear();
    m_drag_target.reset();
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_content.get(), "ipc",
                                                                           kChannelWorld);
    attach_scheme_handlers(WEBKIT_WEB_VIEW(m_web_view.get()), nullptr, nullptr);
    m_bridge_requests.finish_all();
    gtk_widget_destroy(m_window.get());
    m_web_view = {};
    m_window = {};
}

void GtkNativeWindow::evaluate_script(const std::string& script) {
    if (!m_web_view) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_web_view.get()), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkNativeWindow::reload() {
    if (m_web_view) webkit_web_view_reload(WEBKIT_WEB_VIEW(m_web_view.get()));
}

bool GtkNativeWindow::is_loading() const {
    return m_web_view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_web_view.get()));
}

void GtkNativeWindow::show_unreachable_page(const std::string& html, const std::string& url) {
    if (!m_web_view) return;
    m_unreachable_page_asked = true;
    // The failing address is the page's own: its reload, or the shell's, loads that address.
    webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(m_web_view.get()), html.c_str(),
                                        url.c_str(), url.c_str());
}

void GtkNativeWindow::set_accessible_name(const std::string& name) {
    if (m_window) atk_object_set_name(gtk_widget_get_accessible(m_window.get()), name.c_str());
}

WindowInfo GtkNativeWindow::info() const {
    WindowInfo info;
    GtkWindow* window = GTK_WINDOW(m_window.get());
    const char* title = gtk_window_get_title(window);
    info.title = title ? title : "";
    info.visible = gtk_widget_get_visible(m_window.get());
    info.focused = gtk_window_is_active(window);
    info.decorated = gtk_window_get_decorated(window);
    info.resizable = gtk_window_get_resizable(window);
    info.maximized = gtk_window_is_maximized(window);
    info.minimized = is_minimized();
    info.maximizable = m_functions & GDK_FUNC_MAXIMIZE;
    info.minimizable = m_functions & GDK_FUNC_MINIMIZE;
    info.closable = gtk_window_get_deletable(window);
    info.always_on_top = m_always_on_top;
    if (GdkWindow* gdk_window = gtk_widget_get_window(m_window.get())) {
        info.fullscreen = gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        info.x = frame.x;
        info.y = frame.y;
        info.outer_width = frame.width;
        info.outer_height = frame.height;
        gdk_window_get_origin(gdk_window, &info.inner_x, &info.inner_y);
    }
    page_size(info.inner_width, info.inner_height);
    info.restored_width = m_restored_width;
    info.restored_height = m_restored_height;
    info.zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(m_web_view.get()));
    if (info.outer_width == 0) {
        info.outer_width = info.inner_width;
        info.outer_height = info.inner_height;
    }
    info.scale_factor = gtk_widget_get_scale_factor(m_window.get());
    gboolean dark = FALSE;
    g_object_get(gtk_widget_get_settings(m_window.get()), "gtk-application-prefer-dark-theme",
                 &dark, nullptr);
    info.dark = dark;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    info.url = uri ? uri : "";
    return info;
}

void GtkNativeWindow::add_scripts(const std::vector<std::string>& scripts,
                                  const std::string& channel_relay) {
    // The message channel comes first: the bridge's transport falls back to it.
    std::vector<std::string> all{bridge::channel_script()};
    all.insert(all.end(), scripts.begin(), scripts.end());
    for (const std::string& source : all) {
        UserScriptPtr script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(m_content.get(), script.get());
    }
    if (!channel_relay.empty()) {
        UserScriptPtr relay(webkit_user_script_new_for_world(
            channel_relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(m_content.get(), relay.get());
    }
    // Downloads are cancelled at the engine context, but only after their request went out;
    // this stops the clicks that would start one before any request, in sub-frames too.
    UserScriptPtr refusal(
        webkit_user_script_new(std::string(bridge::scripts::kDownloadRefusal).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), refusal.get());
    UserScriptPtr permission(webkit_user_script_new(
        kSettledNotificationPermission, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), permission.get());
}

void GtkNativeWindow::on_channel_message(MessageArgument message) {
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
    std::optional<std::string> text = string_at(1);
    if (!sender || !text) return;
    m_delegate->bridge_message(*sender, *text);
}

void GtkNativeWindow::on_notification(WebKitNotification* notification) {
    if (!m_shared.notifications || !m_shared.application_origins) return;
    const char* page = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    if (answer_permission(PagePermission::Notifications, page ? page : "",
                          *m_shared.application_origins) != PermissionAnswer::Allowed)
        return;
    m_shared.notifications->show(notification, this, [this] { present(); });
}

void GtkNativeWindow::configure_window(const config::WindowDefinition& def, GtkWindow* window,
                                       NativeWindow* parent) {
    gtk_window_set_title(window, def.title.c_str());
    // The definition's sizes are the page's; a menu bar in the window comes on top of them, as
    // it stands outside the window where the menu bar is the desktop's.
    const int menu_bar = menu_bar_height();
    int width = to_pixels(def.width);
    int height = to_pixels(def.height);
    if (def.resizable) {
        // A window that can be resized starts no larger than the monitor it is centred on, and
        // never below its minimum.
        std::optional<WindowSize> work_area = placement_work_area();
        if (work_area) work_area->height = std::max(work_area->height - menu_bar, 1);
        WindowSize bounded = bounded_window_size({width, height},
                                                 {def.min_width ? to_pixels(*def.min_width) : 1,
                                                  def.min_height ? to_pixels(*def.min_height) : 1},
                                                 work_area);
        width = bounded.width;
        height = bounded.height;
    }
    m_restored_width = width;
    m_restored_height = height;
    gtk_window_set_default_size(window, width, height + menu_bar);
    if (!def.resizable) {
        // A window that cannot be resized takes its child's requested size, not its default.
        gtk_widget_set_size_request(m_web_view.get(), width, height);
        gtk_window_set_resizable(window, FALSE);
    }
    GdkGeometry geometry{};
    int hints = 0;
    if (def.min_width || def.min_height) {
        geometry.min_width = def.min_width ? to_pixels(*def.min_width) : 1;
        geometry.min_height = (def.min_height ? to_pixels(*def.min_height) : 1) + menu_bar;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (def.max_width || def.max_height) {
        geometry.max_width = def.max_width ? to_pixels(*def.max_width) : G_MAXSHORT;
        geometry.max_height = def.max_height ? to_pixels(*def.max_height) + menu_bar : G_MAXSHORT;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    if (def.x && def.y) gtk_window_move(window, to_pixels(*def.x), to_pixels(*def.y));
    // Placing and keeping above are X11's: on Wayland the compositor places new windows and
    // decides their stacking, and both requests are without effect.
    if (def.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        m_centre_frame = true;
    }
    if (def.background_color && !def.transparent) {
        // Shows wherever the web view does not cover the window (before it draws, say).
        GdkRGBA rgba = to_rgba(*def.background_color);
        GCharPtr color(gdk_rgba_to_string(&rgba));
        std::string css = std::string("window { background-color: ") + color.get() + "; }";
        auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_window_set_decorated(window, def.decorations);
    gtk_window_set_keep_above(window, def.always_on_top);
    m_always_on_top = def.always_on_top;
    gtk_window_set_keep_below(window, def.always_on_bottom);
    if (def.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, def.skip_taskbar);
    gtk_window_set_accept_focus(window, def.focusable);
    gtk_window_set_focus_on_map(window, def.focus && def.focusable);
    gtk_window_set_deletable(window, def.closable);
    if (def.maximized) gtk_window_maximize(window);
    if (def.fullscreen) gtk_window_fullscreen(window);
    if (parent) gtk_window_set_transient_for(window, GTK_WINDOW(parent->native_window()));
    if (def.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        }
    }
    m_functions = GDK_FUNC_MOVE;
    if (def.resizable) m_functions |= GDK_FUNC_RESIZE;
    if (def.minimizable) m_functions |= GDK_FUNC_MINIMIZE;
    if (def.maximizable && def.resizable) m_functions |= GDK_FUNC_MAXIMIZE;
    if (def.closable) m_functions |= GDK_FUNC_CLOSE;
}

// The toolkit centres the content, and a window manager then puts its frame's top-left corner
// where the content's was to go: a framed window ends up low and to the right by half its
// decorations. Once the frame is known, the window as the user sees it is centred instead.
void GtkNativeWindow::centre_frame() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (!gdk_window) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    if (frame.width == gdk_window_get_width(gdk_window) &&
        frame.height == gdk_window_get_height(gdk_window))
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window), &area);
    // The frame's top-left corner is what a move places.
    gtk_window_move(GTK_WINDOW(m_window.get()), area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
}

// The window manager's controls for minimise, maximise and close follow the definition.
void GtkNativeWindow::apply_window_functions(GtkWidget* widget) {
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(m_functions));
    }
}

void GtkNativeWindow::on_load_changed(WebKitLoadEvent event) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            m_load_failed = false;
            m_unreachable_page_loading = std::exchange(m_unreachable_page_asked, false);
            m_started_uri = uri ? uri : "";
            break;
        case WEBKIT_LOAD_COMMITTED:
            m_committed_uri = uri ? uri : "";
            if (m_unreachable_page_loading) break;
            // An address the engine refuses to load at all (a port it never connects to, such
            // as 1) raises no load failure: the engine commits a blank page in its place and
            // finishes that. A load that ends on a blank page it was not asked for has failed.
            if (m_committed_uri == "about:blank" && m_started_uri != "about:blank")
                m_load_failed = true;
            m_delegate->page_load(PageLoadEvent{m_committed_uri, PageLoadEvent::Kind::Started});
            break;
        case WEBKIT_LOAD_FINISHED:
            settle_for_spelling();
            if (m_shared.spelling) m_shared.spelling->page_loaded(web_context());
            if (!m_load_failed && !m_unreachable_page_loading)
                m_delegate->page_load(PageLoadEvent{uri ? uri : "", PageLoadEvent::Kind::Finished});
            break;
        default:
            break;
    }
}

// The engine reports here only the top frame's failures; a frame's or a resource's own never
// reach it. Our page is put in place of the view's content while the failure is reported, as
// the engine expects of an error page, so that its back-forward list stays as it was.
void GtkNativeWindow::on_load_failed(const char* uri, const GError* error) {
    // A failed load ends without a finished event; unless the shell puts our page in its place,
    // the view keeps what it held: no engine error page.
    m_load_failed = true;
    if (m_unreachable_page_loading) return;  // our own page, which needs no network
    if (auto failure = network_failure(error))
        m_delegate->page_unreachable(uri ? uri : "", *failure);
}

bool GtkNativeWindow::taken_link_click(WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A person's click on a link (or its activation from the keyboard), as the engine saw it;
    // a script's window.open is no link click, and a script's own click is no person's.
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        !webkit_navigation_action_is_user_gesture(action))
        return false;
    bool new_window =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE ||
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (!new_window) return false;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* page = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    if (!m_delegate->link_click(uri ? uri : "", page ? page : "")) return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

bool GtkNativeWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            if (taken_link_click(decision, type)) return true;
            // Every frame's navigations come here. Those that the engine turns into downloads
            // end at the engine context, where every download is cancelled.
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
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
            // A response the engine cannot display is never made a download, which the
            // engine's default would do. Told to use it anyway, the engine would put its bytes
            // in place of the page as plain text; the load ends here instead, with the engine's
            // policy error, and the view keeps the page it had.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) {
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

void GtkNativeWindow::connect(gpointer instance, const char* signal, GCallback callback) {
    gulong id = g_signal_connect(instance, signal, callback, this);
    m_signals.emplace_back(instance, id);
}

}  // namespace quillmark::shell::gtk
