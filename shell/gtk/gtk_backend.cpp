#include "shell/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/stop_signals.hpp"
#include "shell/caret/gtk/resting_caret.hpp"
#include "shell/cookies/cookie_store.hpp"
#include "shell/core/user_folders.hpp"
#include "shell/desktop_style/gtk/desktop_style.hpp"
#include "shell/downloads/gtk/downloads.hpp"
#include "shell/gtk/about_dialog.hpp"
#include "shell/gtk/gtk_application.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/platform_services.hpp"
#include "shell/gtk/scheme_requests.hpp"
#include "shell/gtk/toolkit_log.hpp"
#include "shell/notifications/gtk/page_notifications.hpp"
#include "shell/offline/gtk/network_watch.hpp"
#include "shell/permissions/gtk/permission_requests.hpp"
#include "shell/sandbox/gtk/content_sandbox.hpp"
#include "shell/sandbox/gtk/launcher_watch.hpp"
#include "shell/spelling/gtk/spell_checking.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::guarded;
using toolkit::SignalConnection;

namespace {

// Long enough for a running instance that is merely busy, short beside D-Bus's own 25 s that a
// person would otherwise wait for a launch that does nothing.
constexpr std::chrono::seconds kRegistrationDeadline{5};
// The settings portal answers from memory; one that takes longer is not worth a slower launch,
// and the toolkit's own style is kept until it reports a change.
constexpr std::chrono::milliseconds kDesktopStyleDeadline{500};

// Work handed to the loop by post_to_loop and post_to_loop_after: run once by its source, and freed
// with the source, also one removed before it ran.
struct LoopTask {
    const char* what;  // how a failure of the task is reported
    std::function<void()> run;
};

gboolean run_loop_task(gpointer data) {
    auto* task = static_cast<LoopTask*>(data);
    guarded(task->what, task->run);
    return G_SOURCE_REMOVE;
}

void free_loop_task(gpointer data) {
    delete static_cast<LoopTask*>(data);
}

// GTK names the application on the accessibility bus by its program name, which is the
// identifier here (the desktop matches windows to the launcher by it), so a screen reader would
// read out "app.quillmark.desktop". The application's name for people is given instead. The
// application's accessible is the only one of its class, so the class answers for it alone.
void name_accessible_application() {
    AtkObject* root = atk_get_root();
    if (!root) return;
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const char* {
        return g_get_application_name();
    };
}

class DesktopBackend final : public Backend {
  public:
    // The sandbox's trial starts here, the first the program does of the backend: it runs while
    // the application context is built and the toolkit starts.
    explicit DesktopBackend(BackendOptions options)
        : m_sandbox(std::make_unique<ContentSandbox>(std::move(options.sandbox))),
          m_rest_caret(options.rest_caret) {}
    ~DesktopBackend() override {
        m_downloads.reset();
        m_notifications.reset();
        m_spelling.reset();
        m_resting_caret.reset();
        m_style.reset();
        m_about.reset();
        m_menu.reset();
        // Windows go before the engine contexts they were made with.
        m_context_signals.clear();
        m_contexts.clear();
    }

    std::optional<std::string> initialize(const BackendSettings& settings) override {
        install_toolkit_log();
        m_identifier = settings.identifier;
        if (m_sandbox) m_sandbox->keep_caches_in(folders::app_cache_directory(m_identifier));
        // The desktop matches windows to the application's launcher by these: the program name
        // and the windows' WM_CLASS are the application's identifier. The class is set once
        // GTK has started: set before, GTK's start-up replaces it (and leaks it).
        g_set_prgname(m_identifier.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = gdk_get_display_arg_name();
            if (!display) display = g_getenv("DISPLAY");
            if (!display || !*display) display = g_getenv("WAYLAND_DISPLAY");
            return std::string("failed to initialize GTK: cannot open display") +
                   (display && *display ? std::string(" ") + display
                                        : std::string(": no display is set"));
        }
        gdk_set_program_class(m_identifier.c_str());
        report_display_loss();
        // A launch from the desktop ends its busy cursor when the first window maps, which
        // would be the splash window. It ends when a window is revealed instead: see
        // BrowserWindow::show.
        gtk_window_set_auto_startup_notification(FALSE);
        // GLib takes the application's name once per process and warns at a second time: a
        // process that builds several applications (the tests) keeps the first one's.
        static std::once_flag name_once;
        std::call_once(name_once, [&] { g_set_application_name(settings.product_name.c_str()); });
        name_accessible_application();
        m_store = settings.page_store;
        const config::RgbaImage& icon = settings.default_window_icon;
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                     icon.height, icon.width * 4, nullptr, nullptr));
        gtk_window_set_default_icon(pixbuf.get());
        m_application = GObjectPtr<GtkApplication>::adopt(new_application(m_identifier));
        m_application_origins = settings.application_origins;
        m_notifications = std::make_unique<PageNotifications>(G_APPLICATION(m_application.get()));
        m_downloads = std::make_unique<Downloads>(G_APPLICATION(m_application.get()), m_services);
        return std::nullopt;
    }

    std::unique_ptr<NativeWindow> create_window(WindowRequest request) override {
        WebKitWebContext* web_context = context_for(request.definition);
        if (!web_context) return nullptr;
        return std::make_unique<BrowserWindow>(
            request, m_application.get(), web_context, m_store,
            m_menu ? &m_menu->routing() : nullptr, m_services,
            WindowFeatures{&m_application_origins, m_notifications.get(), m_spelling.get(),
                           m_resting_caret.get(), m_launchers.get(), m_downloads.get()});
    }

    std::optional<std::string> register_instance() override {
        if (!m_application) return std::string("the application is not initialised");
        if (auto error = register_application(m_application.get(), kRegistrationDeadline))
            return error;
        // The shell decides when the application ends (its last window gone, or a quit), not the
        // toolkit's count of windows. Only the running instance holds: a second launch, which
        // only activates it, ends as soon as it has.
        GApplication* application = G_APPLICATION(m_application.get());
        if (!g_application_get_is_remote(application)) {
            g_application_hold(application);
            m_held = true;
            // Read before any window exists, so that the splash window comes up in the
            // desktop's style.
            m_style =
                std::make_unique<DesktopStyle>(g_application_get_dbus_connection(application),
                                               gtk_settings_get_default(), kDesktopStyleDeadline);
            if (m_rest_caret)
                m_resting_caret = std::make_unique<RestingCaret>(gtk_settings_get_default());
        }
        return std::nullopt;
    }

    int run(std::function<void()> launched) override {
        if (m_quit_requested) return 0;
        m_launched = std::move(launched);
        GApplication* application = G_APPLICATION(m_application.get());
        SignalConnection activate(
            application,
            g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                                 auto* me = static_cast<DesktopBackend*>(self);
                                 if (auto task = std::exchange(me->m_launched, nullptr)) {
                                     guarded("the launch", task);
                                 } else if (me->m_delegate) {
                                     // Another launch of the program, or the desktop's launcher.
                                     guarded("an activation", [&] { me->m_delegate->reopened(); });
                                 }
                             }),
                             this));
        // The system asking the program to end (a terminal's Ctrl+C, `kill`, the terminal going
        // away) ends it like Quit: at once, with status 0, and without an exit request. The
        // signals are taken through the loop, so the ending runs as ordinary loop work.
        std::vector<glib::SourceId> signal_sources;
        for (int signal : kStopSignals) {
            signal_sources.emplace_back(g_unix_signal_add(
                signal,
                +[](gpointer self) -> gboolean {
                    static_cast<DesktopBackend*>(self)->quit();
                    return G_SOURCE_CONTINUE;
                },
                this));
        }
        // One that came before the loop took them over (they are only remembered until then)
        // ends the program here, before any window exists. Checked after the loop has taken
        // them, so that none falls between the two.
        int status = 0;
        if (!stop_signal_arrived()) {
            m_running = true;
            status = g_application_run(application, 0, nullptr);
            m_running = false;
        }
        signal_sources.clear();
        // GLib gives them back to their default action, which would end the program by the
        // signal while it cleans up: from here on the application is ending anyway.
        if (stop_signals_taken()) take_stop_signals();
        if (m_held) {
            g_application_release(application);
            m_held = false;
        }
        return status;
    }

    void quit() override {
        m_quit_requested = true;
        if (m_running) g_application_quit(G_APPLICATION(m_application.get()));
    }

    void post_to_loop(std::function<void()> task) override {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_loop_task,
                        new LoopTask{"a queued task", std::move(task)}, free_loop_task);
    }

    void post_to_loop_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        g_timeout_add_full(G_PRIORITY_DEFAULT,
                           static_cast<guint>(std::max<int64_t>(delay.count(), 0)), run_loop_task,
                           new LoopTask{"a timed task", std::move(task)}, free_loop_task);
    }

    std::shared_ptr<PlatformServices> services() override { return m_services; }

    void watch_network(std::function<void()> reachable) override {
        m_network_watch.reset();
        m_network_watch = std::make_unique<NetworkWatch>(std::move(reachable));
    }

    std::optional<std::string> application_name() override {
        const char* name = g_get_application_name();
        if (!name) return std::nullopt;
        return std::string(name);
    }

    void set_delegate(std::unique_ptr<ApplicationDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }

    std::optional<std::string> install_menu(const Menu& menu) override {
        if (!m_application) return std::string("the application is not initialised");
        if (!m_delegate) return std::string("no one hears of the menu's items");
        m_menu.reset();
        m_menu = std::make_unique<ApplicationMenu>(m_application.get(), menu, *m_delegate);
        return std::nullopt;
    }

    void set_window_list(const std::vector<WindowListEntry>& windows) override {
        if (m_menu) m_menu->set_window_list(windows);
    }

    void show_about(const AboutFacts& facts) override {
        if (!m_application) return;
        if (!m_about) m_about = std::make_unique<AboutDialog>();
        m_about->show(m_application.get(), facts);
    }

  private:
    // Web views share one engine context per kind of storage: the application's own folders,
    // a folder named by the definition, or nothing kept at all.
    WebKitWebContext* context_for(const config::WindowDefinition& def) {
        std::string key = def.incognito ? std::string("\n") : def.data_directory.value_or("");
        auto it = m_contexts.find(key);
        if (it != m_contexts.end()) return it->second.get();
        GObjectPtr<WebKitWebContext> web_context;
        if (def.incognito) {
            web_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
        } else {
            std::string data =
                def.data_directory.value_or(folders::app_data_directory(m_identifier));
            std::string cache = def.data_directory ? *def.data_directory + "/cache"
                                                   : folders::app_cache_directory(m_identifier);
            auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
                webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr));
            // The engine keeps cookies in memory unless told where to store them: the hosted
            // application's session would end with every launch.
            std::string cookies = data + "/cookies.sqlite";
            // The engine neither repairs a store it cannot read nor replaces it: the user
            // would stay logged out for good. A damaged one is moved aside first.
            write_to_standard_error(check_cookie_store(cookies).report(cookies));
            webkit_cookie_manager_set_persistent_storage(
                webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
                WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
            web_context = GObjectPtr<WebKitWebContext>::adopt(
                webkit_web_context_new_with_website_data_manager(manager.get()));
        }
        if (m_sandbox) m_sandbox->apply(web_context.get());
        // The application's pages find notifications allowed without asking anyone.
        m_context_signals.emplace_back(
            web_context.get(),
            g_signal_connect(web_context.get(), "initialize-notification-permissions",
                             G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                                 guarded("granting notifications", [&] {
                                     grant_notifications_ahead(
                                         context,
                                         static_cast<DesktopBackend*>(self)->m_application_origins);
                                 });
                             }),
                             this));
        register_schemes(web_context.get());
        // Downloads a person asked for are saved; every other one is cancelled before it has a
        // file (see Downloads).
        if (m_downloads) {
            m_downloads->watch(web_context.get());
        } else {
            m_context_signals.emplace_back(
                web_context.get(),
                g_signal_connect(web_context.get(), "download-started",
                                 G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download,
                                                gpointer) { webkit_download_cancel(download); }),
                                 nullptr));
        }
        return m_contexts.emplace(key, std::move(web_context)).first->second.get();
    }

    GObjectPtr<GtkApplication> m_application;
    std::unique_ptr<ApplicationDelegate> m_delegate;
    std::unique_ptr<ApplicationMenu> m_menu;
    std::unique_ptr<AboutDialog> m_about;
    std::unique_ptr<DesktopStyle> m_style;
    std::unique_ptr<RestingCaret> m_resting_caret;
    std::function<void()> m_launched;
    bool m_running = false;
    bool m_quit_requested = false;
    bool m_held = false;
    const pages::PageStore* m_store = nullptr;
    std::string m_identifier;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
    std::vector<SignalConnection> m_context_signals;
    // A writing application: misspelled words are marked as the user types.
    std::unique_ptr<SpellingStart> m_spelling = std::make_unique<SpellingStart>();
    std::shared_ptr<PlatformServices> m_services = make_platform_services();
    std::unique_ptr<NetworkWatch> m_network_watch;
    std::vector<std::string> m_application_origins;
    std::unique_ptr<PageNotifications> m_notifications;
    std::unique_ptr<Downloads> m_downloads;
    std::unique_ptr<ContentSandbox> m_sandbox;
    std::unique_ptr<LauncherWatch> m_launchers = std::make_unique<LauncherWatch>();
    bool m_rest_caret = true;
};

}  // namespace

std::unique_ptr<Backend> make_backend(BackendOptions options) {
    return std::make_unique<DesktopBackend>(std::move(options));
}

}  // namespace quillmark::shell::gtk
