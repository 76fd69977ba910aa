#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "bridge/scripts.hpp"
#include "pages/local_page.hpp"
#include "pages/local_url.hpp"
#include "shell/backend.hpp"
#include "shell/gtk/compat.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace quillmark::shell {
namespace gtk {
namespace {

#ifdef NDEBUG
constexpr bool kDevtoolsByDefault = false;
#else
constexpr bool kDevtoolsByDefault = true;
#endif

// GLib, GTK and WebKit diagnostics go to the application's log facility instead of standard
// error, which is reserved for fatal start-up reports.
GLogWriterOutput forward_glib_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                  gpointer) {
    if (!log::enabled()) return G_LOG_WRITER_HANDLED;
    std::string text;
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) {
            text = std::string(static_cast<const char*>(fields[i].value)) + ": " + text;
        } else if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
            text += static_cast<const char*>(fields[i].value);
        }
    }
    log::Level level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? log::Level::Error
                       : (flags & G_LOG_LEVEL_WARNING)                      ? log::Level::Warn
                                                                            : log::Level::Debug;
    log::write(level, text);
    return G_LOG_WRITER_HANDLED;
}

GdkRGBA to_rgba(const config::Color& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

int to_pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// What a web view's local-scheme requests are answered with: the store, and the origin of that
// web view, fixed when it is created.
struct LocalSchemeHandler {
    const pages::PageStore* store;
    std::string origin;
};

constexpr const char* kLocalSchemeHandlerKey = "quillmark-local-scheme";

// Finishes `request` with a complete response whose body is `bytes` (taken over).
void finish_request(WebKitURISchemeRequest* request, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    GBytes* bytes) {
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        std::string lower = ascii_lower(name);
        soup_message_headers_append(soup_headers, lower.c_str(), value.c_str());
        if (lower == "content-type")
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The body's memory passes to the engine as is, without a copy.
void finish_request(WebKitURISchemeRequest* request, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers, Bytes body) {
    size_t size = body.size();
    uint8_t* data = body.release();
    finish_request(
        request, status, headers,
        data ? g_bytes_new_with_free_func(data, size, free, data) : g_bytes_new(nullptr, 0));
}

void finish_request(WebKitURISchemeRequest* request, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string body) {
    auto* owned = new std::string(std::move(body));
    finish_request(request, status, headers,
                   g_bytes_new_with_free_func(
                       owned->data(), owned->size(),
                       [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
}

constexpr const char* kBridgeSchemeHandlerKey = "quillmark-bridge-scheme";
constexpr const char* kBridgeScheme = "ipc";

// Reads the whole body of a request; the engine hands it over from memory.
std::string read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    std::string body;
    if (!stream) return body;
    char buffer[16384];
    gssize got;
    while ((got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
        body.append(buffer, static_cast<size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

bridge::Headers read_headers(WebKitURISchemeRequest* request) {
    bridge::Headers headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup_headers) return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
    return headers;
}

// Requests to the bridge scheme that have not been answered yet, per web view. An answer may
// never come (a request with a wrong invoke key is dropped on purpose); such requests are
// finished when the web view goes, so none is left open.
class BridgeSchemeRequests {
  public:
    using Handler =
        std::function<void(bridge::HttpRequest, std::function<void(bridge::SchemeResponse)>)>;
    explicit BridgeSchemeRequests(Handler handler) : m_handler(std::move(handler)) {}
    ~BridgeSchemeRequests() { finish_all(); }

    void take(WebKitURISchemeRequest* request) {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!uri || !m_handler) {
            finish_request(request, 404, {}, Bytes());
            return;
        }
        uint64_t id = m_next_id++;
        m_pending.emplace(id, GObjectPtr<WebKitURISchemeRequest>::borrow(request));
        bridge::HttpRequest http{method ? method : "GET", uri, read_headers(request),
                                 read_body(request)};
        std::weak_ptr<bool> alive = m_alive;
        m_handler(std::move(http), [this, alive, id](bridge::SchemeResponse response) {
            if (alive.expired()) return;
            auto it = m_pending.find(id);
            if (it == m_pending.end()) return;
            GObjectPtr<WebKitURISchemeRequest> pending = std::move(it->second);
            m_pending.erase(it);
            finish_request(pending.get(), response.status, response.headers,
                           std::move(response.body));
        });
    }

    void finish_all() {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& [id, request] : pending) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the web view is gone");
            webkit_uri_scheme_request_finish_error(request.get(), error);
            g_error_free(error);
        }
    }

  private:
    Handler m_handler;
    std::map<uint64_t, GObjectPtr<WebKitURISchemeRequest>> m_pending;
    uint64_t m_next_id = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

void on_bridge_request(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* requests = view ? static_cast<BridgeSchemeRequests*>(
                                g_object_get_data(G_OBJECT(view), kBridgeSchemeHandlerKey))
                          : nullptr;
    if (!requests) {
        // The web view is gone, or is not one of ours.
        bridge::SchemeResponse gone =
            bridge::failure_response("failed to acquire webview reference");
        finish_request(request, gone.status, gone.headers, std::move(gone.body));
        return;
    }
    requests->take(request);
}

// Every local-scheme request of an engine context comes here; it goes to the handler of the web
// view that made it. Every request is finished exactly once, also when its web view is gone.
void on_local_request(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* handler = view ? static_cast<LocalSchemeHandler*>(
                               g_object_get_data(G_OBJECT(view), kLocalSchemeHandlerKey))
                         : nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!handler || !handler->store || !uri) {
        finish_request(request, 404, {}, Bytes());
        return;
    }
    pages::LocalResponse response = pages::respond_local(*handler->store, handler->origin, uri);
    finish_request(request, response.status, response.headers, std::move(response.body));
}

class GtkNativeWindow final : public NativeWindow {
  public:
    GtkNativeWindow(WindowRequest& request, WebKitWebContext* web_context,
                    const pages::PageStore* store)
        : m_callbacks(std::move(request.callbacks)),
          m_local_scheme{store, pages::web_view_origin(request.start_url)},
          m_bridge_requests(m_callbacks.ipc_request) {
        const config::WindowDefinition& def = request.definition;
        m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        add_scripts(request.scripts);
        m_window = GObjectPtr<GtkWidget>::borrow(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        m_web_view =
            GObjectPtr<GtkWidget>::borrow(create_web_view(def, web_context, m_content.get()));
        g_object_set_data(G_OBJECT(m_web_view.get()), kLocalSchemeHandlerKey, &m_local_scheme);
        g_object_set_data(G_OBJECT(m_web_view.get()), kBridgeSchemeHandlerKey, &m_bridge_requests);
        GtkWindow* window = GTK_WINDOW(m_window.get());
        configure_window(def, window, request.parent);

        gtk_container_add(GTK_CONTAINER(window), m_web_view.get());
        gtk_widget_show(m_web_view.get());

        connect(m_window.get(), "delete-event",
                G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                    auto* me = static_cast<GtkNativeWindow*>(self);
                    if (me->m_callbacks.close_requested) me->m_callbacks.close_requested();
                    return TRUE;
                }));
        connect(m_window.get(), "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                    static_cast<GtkNativeWindow*>(self)->apply_window_functions(widget);
                }));
        connect(m_web_view.get(), "load-changed",
                G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                    static_cast<GtkNativeWindow*>(self)->on_load_changed(view, event);
                }));
        connect(m_web_view.get(), "load-failed",
                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*,
                               gpointer self) -> gboolean {
                    // A failed load ends without a finished event, and the view keeps what it
                    // held: no engine error page is put in its place.
                    static_cast<GtkNativeWindow*>(self)->m_load_failed = true;
                    return TRUE;
                }));

        connect(m_content.get(), "script-message-received::ipc",
                G_CALLBACK(+[](WebKitUserContentManager*, MessageArgument message, gpointer self) {
                    static_cast<GtkNativeWindow*>(self)->on_channel_message(message);
                }));
        webkit_user_content_manager_register_script_message_handler(m_content.get(), "ipc");
        if (def.focus && def.focusable) gtk_widget_grab_focus(m_web_view.get());
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web_view.get()), request.start_url.c_str());
        if (def.visible) {
            gtk_widget_show(m_window.get());
            if (def.focus) gtk_window_present(window);
        }
    }

    ~GtkNativeWindow() override { destroy(); }

    void show() override {
        gtk_widget_show(m_window.get());
        gtk_window_present(GTK_WINDOW(m_window.get()));
    }

    void focus() override { gtk_window_present(GTK_WINDOW(m_window.get())); }

    bool is_visible() const override { return m_window && gtk_widget_get_visible(m_window.get()); }

    bool is_minimized() const override {
        GdkWindow* gdk_window = m_window ? gtk_widget_get_window(m_window.get()) : nullptr;
        return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
    }

    void destroy() override {
        if (!m_window) return;
        m_signals.clear();
        webkit_user_content_manager_unregister_script_message_handler(m_content.get(), "ipc");
        g_object_set_data(G_OBJECT(m_web_view.get()), kLocalSchemeHandlerKey, nullptr);
        g_object_set_data(G_OBJECT(m_web_view.get()), kBridgeSchemeHandlerKey, nullptr);
        m_bridge_requests.finish_all();
        gtk_widget_destroy(m_window.get());
        m_web_view = {};
        m_window = {};
    }

    void evaluate_script(const std::string& script) override {
        if (!m_web_view) return;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_web_view.get()), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    WindowInfo info() const override {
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
        gtk_window_get_size(window, &info.inner_width, &info.inner_height);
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

    void* native_window() const override { return m_window.get(); }
    void* native_web_view() const override { return m_web_view.get(); }

  private:
    void add_scripts(const std::vector<std::string>& scripts) {
        // The message channel comes first: the bridge's transport falls back to it.
        std::vector<std::string> all{std::string(bridge::scripts::kIpcChannel)};
        all.insert(all.end(), scripts.begin(), scripts.end());
        for (const std::string& source : all) {
            WebKitUserScript* script = webkit_user_script_new(
                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(m_content.get(), script);
            webkit_user_script_unref(script);
        }
    }

    void on_channel_message(MessageArgument message) {
        if (!m_callbacks.ipc_message) return;
        JSCValue* value = message_value(message);
        if (!value || !jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
        m_callbacks.ipc_message(uri ? uri : "", text ? text : "");
        g_free(text);
    }

    static GtkWidget* create_web_view(const config::WindowDefinition& def,
                                      WebKitWebContext* web_context,
                                      WebKitUserContentManager* content) {
        WebKitSettings* settings = webkit_settings_new();
        if (def.user_agent) webkit_settings_set_user_agent(settings, def.user_agent->c_str());
        webkit_settings_set_enable_javascript(settings, !def.javascript_disabled);
        webkit_settings_set_enable_developer_extras(settings,
                                                    def.devtools.value_or(kDevtoolsByDefault));
        GtkWidget* view =
            GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                    settings, "user-content-manager", content, nullptr));
        g_object_unref(settings);
        if (def.transparent || def.background_color) {
            GdkRGBA color = def.transparent ? GdkRGBA{0, 0, 0, 0} : to_rgba(*def.background_color);
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &color);
        }
        return view;
    }

    void configure_window(const config::WindowDefinition& def, GtkWindow* window,
                          NativeWindow* parent) {
        gtk_window_set_title(window, def.title.c_str());
        int width = to_pixels(def.width);
        int height = to_pixels(def.height);
        gtk_window_set_default_size(window, width, height);
        if (!def.resizable) {
            // A window that cannot be resized takes its child's requested size, not its default.
            gtk_widget_set_size_request(m_web_view.get(), width, height);
            gtk_window_set_resizable(window, FALSE);
        }
        GdkGeometry geometry{};
        int hints = 0;
        if (def.min_width || def.min_height) {
            geometry.min_width = def.min_width ? to_pixels(*def.min_width) : 1;
            geometry.min_height = def.min_height ? to_pixels(*def.min_height) : 1;
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (def.max_width || def.max_height) {
            geometry.max_width = def.max_width ? to_pixels(*def.max_width) : G_MAXSHORT;
            geometry.max_height = def.max_height ? to_pixels(*def.max_height) : G_MAXSHORT;
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints)
            gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                          static_cast<GdkWindowHints>(hints));
        if (def.x && def.y) gtk_window_move(window, to_pixels(*def.x), to_pixels(*def.y));
        if (def.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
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

    // The window manager's controls for minimise, maximise and close follow the definition.
    void apply_window_functions(GtkWidget* widget) {
        if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
            gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(m_functions));
        }
    }

    void on_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
        if (!m_callbacks.page_load) return;
        const char* uri = webkit_web_view_get_uri(view);
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                m_load_failed = false;
                break;
            case WEBKIT_LOAD_COMMITTED:
                m_callbacks.page_load(PageLoadEvent{uri ? uri : "", PageLoadEvent::Kind::Started});
                break;
            case WEBKIT_LOAD_FINISHED:
                if (!m_load_failed) {
                    m_callbacks.page_load(
                        PageLoadEvent{uri ? uri : "", PageLoadEvent::Kind::Finished});
                }
                break;
            default:
                break;
        }
    }

    void connect(gpointer instance, const char* signal, GCallback callback) {
        gulong id = g_signal_connect(instance, signal, callback, this);
        m_signals.emplace_back(instance, id);
    }

    NativeWindowCallbacks m_callbacks;
    LocalSchemeHandler m_local_scheme;
    BridgeSchemeRequests m_bridge_requests;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<GtkWidget> m_web_view;
    std::vector<SignalConnection> m_signals;
    int m_functions = 0;
    bool m_always_on_top = false;
    bool m_load_failed = false;
};

class GtkBackend final : public Backend {
  public:
    std::optional<std::string> initialize(const config::Context& context) override {
        static std::once_flag log_once;
        std::call_once(log_once, [] { g_log_set_writer_func(forward_glib_log, nullptr, nullptr); });
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = gdk_get_display_arg_name();
            return std::string("failed to initialize GTK: cannot open display") +
                   (display ? std::string(" ") + display : std::string(": no display is set"));
        }
        g_set_application_name(context.config.product_name.c_str());
        m_identifier = context.config.identifier;
        m_store = context.page_store;
        const config::RgbaImage& icon = context.default_window_icon;
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                     icon.height, icon.width * 4, nullptr, nullptr);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        return std::nullopt;
    }

    std::unique_ptr<NativeWindow> create_window(WindowRequest request) override {
        WebKitWebContext* web_context = context_for(request.definition);
        if (!web_context) return nullptr;
        return std::make_unique<GtkNativeWindow>(request, web_context, m_store);
    }

    void run(std::function<void()> launched) override {
        m_loop = g_main_loop_new(nullptr, FALSE);
        wake(std::move(launched));
        if (!m_quit_requested) g_main_loop_run(m_loop);
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
    }

    void quit() override {
        m_quit_requested = true;
        if (m_loop) g_main_loop_quit(m_loop);
    }

    void wake(std::function<void()> task) override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

  private:
    // Web views share one engine context per kind of storage: the application's own folders,
    // a folder named by the definition, or nothing kept at all.
    WebKitWebContext* context_for(const config::WindowDefinition& def) {
        std::string key = def.incognito ? std::string("\n") : def.data_directory.value_or("");
        auto it = m_contexts.find(key);
        if (it != m_contexts.end()) return it->second.get();
        WebKitWebContext* web_context;
        if (def.incognito) {
            web_context = webkit_web_context_new_ephemeral();
        } else {
            std::string data = def.data_directory.value_or(std::string(g_get_user_data_dir()) +
                                                           "/" + m_identifier);
            std::string cache = def.data_directory
                                    ? *def.data_directory + "/cache"
                                    : std::string(g_get_user_cache_dir()) + "/" + m_identifier;
            WebKitWebsiteDataManager* manager =
                webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
            web_context = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
        }
        register_local_scheme(web_context);
        register_bridge_scheme(web_context);
        m_contexts.emplace(key, GObjectPtr<WebKitWebContext>::adopt(web_context));
        return web_context;
    }

    // The engine registers schemes per context; each request is then routed to its own web view.
    static void register_local_scheme(WebKitWebContext* web_context) {
        std::string scheme(pages::kLocalScheme);
        webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_local_request,
                                               nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        // Secure, so that pages on it are a secure context; CORS-enabled, so that its responses'
        // Access-Control-Allow-Origin decides which other origins may read them.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }

    // Secure, so that an https page may post to it; CORS-enabled, so that such a page's
    // preflight and post are answered by the bridge's own headers.
    static void register_bridge_scheme(WebKitWebContext* web_context) {
        webkit_web_context_register_uri_scheme(web_context, kBridgeScheme, on_bridge_request,
                                               nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
    }

    GMainLoop* m_loop = nullptr;
    bool m_quit_requested = false;
    const pages::PageStore* m_store = nullptr;
    std::string m_identifier;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Backend> make_default_backend() {
    return std::make_unique<gtk::GtkBackend>();
}

}  // namespace quillmark::shell
