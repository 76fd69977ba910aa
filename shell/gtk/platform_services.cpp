#include "shell/gtk/platform_services.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/log.hpp"
#include "shell/sandbox/gtk/content_sandbox.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GVariantPtr;
using glib::out;
using toolkit::GObjectPtr;

namespace {

// How long the file manager may take to answer, its start by the bus included.
constexpr int kFileManagerTimeoutMs = 10000;

std::string error_text(const GError* error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

// C interfaces end a text at its first NUL: a text with one would name something else.
bool has_nul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

std::string invalid_argument_text() {
    return std::make_error_code(std::errc::invalid_argument).message();
}

// Inside a sandbox, the programs of the desktop are out of reach: GIO hands the address to the
// desktop's OpenURI portal, which starts the handler outside, as no child of ours.
bool in_sandbox() {
    return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
}

// Runs in the launched child between fork and exec.
void start_own_session(gpointer) {
    // The child is the desktop's, not ours: it must neither share a controlling terminal with
    // us nor receive the signals sent to our process group.
    setsid();
}

class NullDevice {
  public:
    NullDevice() : m_fd(::open("/dev/null", O_RDWR | O_CLOEXEC)), m_error(errno) {}
    ~NullDevice() {
        if (m_fd >= 0) ::close(m_fd);
    }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
    int fd() const { return m_fd; }
    std::string error() const { return std::system_category().message(m_error); }

  private:
    int m_fd;
    int m_error;
};

// Starts `application` with `uri` as its one argument. GIO builds the argument vector from the
// desktop file's Exec line without a shell, the address quoted as one word; standard input,
// output and error are the null device (our standard error is kept for fatal reports), and the
// child runs in a new session. Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the program
// through an intermediate child that it reaps at once, so the program is never our child and
// never our zombie.
std::optional<std::string> launch(GAppInfo* application, const std::string& uri) {
    if (!G_IS_DESKTOP_APP_INFO(application))
        return std::string("the application cannot be started");
    NullDevice null;
    if (null.fd() < 0) return null.error();
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    // The engine's caches are the program's own, not the launched program's.
    auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
    for (const std::string& variable : ContentSandbox::engine_cache_variables())
        g_app_launch_context_unsetenv(context.get(), variable.c_str());
    GErrorPtr error;
    gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        G_DESKTOP_APP_INFO(application), &uris, context.get(), G_SPAWN_SEARCH_PATH,
        start_own_session, nullptr, nullptr, nullptr, null.fd(), null.fd(), null.fd(), out(error));
    if (started) return std::nullopt;
    return error_text(error.get(), "the application could not be started");
}

// The installed application named `name`: by desktop-file id ("org.example.App" or
// "org.example.App.desktop"), else the first whose shown name is exactly `name`.
GObjectPtr<GAppInfo> find_application(const std::string& name) {
    std::string id = name.ends_with(".desktop") ? name : name + ".desktop";
    if (GDesktopAppInfo* by_id = g_desktop_app_info_new(id.c_str()))
        return GObjectPtr<GAppInfo>::adopt(G_APP_INFO(by_id));
    toolkit::GObjectListPtr all(g_app_info_get_all());
    GObjectPtr<GAppInfo> found;
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* shown = g_app_info_get_name(info);
        if (!found && shown && name == shown) found = GObjectPtr<GAppInfo>::borrow(info);
    }
    return found;
}

std::optional<std::string> launch_named(const std::string& name, const std::string& uri) {
    if (has_nul(name)) return invalid_argument_text();
    GObjectPtr<GAppInfo> application = find_application(name);
    if (!application) return "no installed application is named " + name;
    return launch(application.get(), uri);
}

// The default application for what `file` holds, by its content type.
std::optional<std::string> open_file(GFile* file, const std::optional<std::string>& application) {
    GCharPtr uri(g_file_get_uri(file));
    if (application) return launch_named(*application, uri.get());
    GErrorPtr error;
    auto handler =
        GObjectPtr<GAppInfo>::adopt(g_file_query_default_handler(file, nullptr, out(error)));
    if (!handler) return error_text(error.get(), "no application is registered for this file");
    return launch(handler.get(), uri.get());
}

std::optional<std::string> call_session_bus(const char* service, const char* object_path,
                                            const char* interface, const char* method,
                                            GVariant* arguments, int timeout_ms) {
    // Takes over `arguments`, floating or not; the call adds its own reference.
    GVariantPtr kept(arguments ? g_variant_take_ref(arguments) : nullptr);
    GErrorPtr bus_error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(bus_error)));
    if (!bus) return "no session bus: " + error_text(bus_error.get(), "unavailable");
    GErrorPtr call_error;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), service, object_path, interface, method, kept.get(), nullptr,
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, out(call_error)));
    if (reply) return std::nullopt;
    if (call_error) g_dbus_error_strip_remote_error(call_error.get());
    return error_text(call_error.get(), "the call failed");
}

class GioPlatformServices final : public PlatformServices {
  public:
    std::optional<std::string> open_uri(const std::string& uri,
                                        const std::optional<std::string>& application) override {
        if (has_nul(uri)) return invalid_argument_text();
        // A text without a scheme is no address; it also could not start with "-", so it could
        // never be taken for an option of the program it is handed to.
        GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
        if (!scheme) return "not an address with a scheme: " + uri;
        if (application) return launch_named(*application, uri);
        GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
        if (in_sandbox()) {
            GErrorPtr error;
            gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, out(error));
            if (launched) return std::nullopt;
            return error_text(error.get(), "no application could open the address");
        }
        if (g_strcmp0(lower.get(), "file") == 0) {
            auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
            return open_file(file.get(), std::nullopt);
        }
        auto handler =
            GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(lower.get()));
        if (!handler)
            return std::string("no application is registered for ") + lower.get() + " addresses";
        return launch(handler.get(), uri);
    }

    std::optional<std::string> open_path(const std::string& path,
                                         const std::optional<std::string>& application) override {
        if (has_nul(path) || !g_path_is_absolute(path.c_str())) return invalid_argument_text();
        auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
        if (in_sandbox() && !application) {
            GCharPtr uri(g_file_get_uri(file.get()));
            GErrorPtr error;
            gboolean launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, out(error));
            if (launched) return std::nullopt;
            return error_text(error.get(), "no application could open the file");
        }
        return open_file(file.get(), application);
    }

    std::optional<std::string> reveal_items(const std::vector<std::string>& paths) override {
        if (paths.empty()) return std::nullopt;
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
        for (const std::string& path : paths) {
            // The URI carries the name's bytes percent-encoded, so a name that is not UTF-8
            // still names its own file, and the bus only ever sees ASCII.
            GErrorPtr error;
            GCharPtr uri(has_nul(path) ? nullptr
                                       : g_filename_to_uri(path.c_str(), nullptr, out(error)));
            if (!uri) {
                g_variant_builder_clear(&uris);
                return error ? error_text(error.get(), "") : invalid_argument_text();
            }
            g_variant_builder_add(&uris, "s", uri.get());
        }
        // The file managers of the desktop share one interface; the startup id stays empty, as
        // the request does not come from a launch the desktop announced.
        auto failure =
            call_session_bus("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "ShowItems",
                             g_variant_new("(ass)", &uris, ""), kFileManagerTimeoutMs);
        if (!failure) return std::nullopt;
        log::debug("no file manager showed the items (" + *failure + "); opening the folder");
        GCharPtr folder(g_path_get_dirname(paths.front().c_str()));
        return open_path(folder.get(), std::nullopt);
    }
};

}  // namespace

std::shared_ptr<PlatformServices> make_platform_services() {
    return std::make_shared<GioPlatformServices>();
}

}  // namespace quillmark::shell::gtk
