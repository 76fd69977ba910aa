#include "shell/sandbox/gtk/content_sandbox.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "base/fatal.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::out;
using toolkit::GObjectPtr;

namespace {

bool is_executable(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
           !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// The first line of what the launcher said, bounded: it reaches standard error.
std::string first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.size() > 200) text = text.substr(0, 200);
    return std::string(text);
}

bool is_socket(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// WebKitGTK 2.50 binds the display's socket and the session bus's into a confined process by
// path, from the environment, and ends the whole program (a GLib error in the UI process, or a
// content process that cannot open the display) when one is not where it looks: a Wayland
// display named by a path, an X display reached over the network, a session bus address whose
// socket is gone. Such a system has its pages run unconfined instead. Remove when the engine
// falls back by itself.
std::optional<std::string> out_of_the_sandboxs_reach() {
    if (GdkDisplay* display = gdk_display_get_default()) {
        std::string_view kind = G_OBJECT_TYPE_NAME(display);
        if (kind == "GdkWaylandDisplay") {
            const char* name = g_getenv("WAYLAND_DISPLAY");
            std::string socket = name && *name ? name : "wayland-0";
            const char* runtime = g_getenv("XDG_RUNTIME_DIR");
            if (socket.find('/') != std::string::npos || !runtime || !*runtime ||
                !is_socket(std::string(runtime) + "/" + socket))
                return "the Wayland display " + socket + " is not a socket of XDG_RUNTIME_DIR";
        } else if (kind == "GdkX11Display") {
            std::string name = gdk_display_get_name(display) ? gdk_display_get_name(display) : "";
            // ":N", ":N.S" or "unix:N": the socket /tmp/.X11-unix/XN.
            size_t colon = name.rfind(':');
            std::string host = colon == std::string::npos ? "" : name.substr(0, colon);
            std::string number = colon == std::string::npos ? "" : name.substr(colon + 1);
            number = number.substr(0, number.find('.'));
            if (colon == std::string::npos || (!host.empty() && host != "unix") || number.empty() ||
                !is_socket("/tmp/.X11-unix/X" + number))
                return "the X display " + name + " is not a local socket";
        }
    }
    if (const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus) {
        std::string_view address(bus);
        address = address.substr(0, address.find(';'));
        constexpr std::string_view kPath = "unix:path=";
        if (address.rfind(kPath, 0) == 0) {
            std::string_view path = address.substr(kPath.size());
            path = path.substr(0, path.find(','));
            if (!is_socket(std::string(path)))
                return "the session bus " + std::string(path) + " is not there";
        } else if (address.rfind("unix:abstract=", 0) != 0) {
            return "the session bus " + std::string(address) + " is not a local socket";
        }
    }
    return std::nullopt;
}

// What the engine's content processes cache, by the variable that names where: GStreamer's
// registry file, whose folder WebKitGTK 2.50 binds (it binds the user's whole cache folder when
// the variable is not set, so that GStreamer may make its folder there), and Mesa's shader
// cache folder, which the engine does not bind at all. (A GST_REGISTRY_1_0 of the user's still
// names the registry GStreamer reads; the engine looks only at GST_REGISTRY.) Remove the first
// when the engine binds only GStreamer's own folder of the cache.
struct CacheVariable {
    const char* name;
    const char* folder;  // below the program's cache folder
    const char* file;    // in that folder, for a variable that names a file
};
constexpr CacheVariable kCacheVariables[] = {
    {"GST_REGISTRY", "gstreamer-1.0", "registry.bin"},
    {"MESA_SHADER_CACHE_DIR", "mesa", nullptr},
};

std::vector<std::string>& variables_set() {
    static std::vector<std::string> set;
    return set;
}

}  // namespace

std::vector<std::string> ContentSandbox::engine_cache_variables() {
    return variables_set();
}

void ContentSandbox::keep_caches_in(const std::string& folder) {
    for (const CacheVariable& variable : kCacheVariables) {
        std::string path = folder + "/" + variable.folder;
        std::string value = variable.file ? path + "/" + variable.file : path;
        // A cache the user named is left where it is; one an earlier backend of this process
        // named is ours.
        const char* set = g_getenv(variable.name);
        if (set && value != set) continue;
        if (g_mkdir_with_parents(path.c_str(), 0700) != 0) continue;
        m_cache_folders.push_back(path);
        if (set) continue;
        g_setenv(variable.name, value.c_str(), TRUE);
        variables_set().push_back(variable.name);
    }
}

ContentSandbox::ContentSandbox(SandboxPrograms programs) : m_programs(std::move(programs)) {
    if (!is_executable(m_programs.launcher)) {
        m_start_failure = m_programs.launcher + " is not installed";
        return;
    }
    if (!is_executable(m_programs.bus_proxy)) {
        m_start_failure = m_programs.bus_proxy + " is not installed";
        return;
    }
    // The namespaces the engine asks for its content processes, and a process started in them.
    const char* argv[] = {m_programs.launcher.c_str(),
                          "--unshare-user-try",
                          "--unshare-pid",
                          "--unshare-ipc",
                          "--unshare-net",
                          "--unshare-uts",
                          "--unshare-cgroup-try",
                          "--die-with-parent",
                          "--new-session",
                          "--ro-bind",
                          "/",
                          "/",
                          "--proc",
                          "/proc",
                          "--dev",
                          "/dev",
                          "true",
                          nullptr};
    GErrorPtr error;
    m_trial = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_newv(argv,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          out(error)));
    if (!m_trial) m_start_failure = error ? error->message : "it could not be started";
}

std::optional<std::string> ContentSandbox::settle() {
    if (m_start_failure) return m_start_failure;
    GCharPtr said;
    GErrorPtr error;
    if (!g_subprocess_communicate_utf8(m_trial.get(), nullptr, nullptr, nullptr, out(said),
                                       out(error)))
        return std::string("its trial failed: ") + (error ? error->message : "no reason given");
    if (g_subprocess_get_successful(m_trial.get())) return std::nullopt;
    std::string reason = first_line(said ? said.get() : "");
    if (reason.empty()) {
        reason = g_subprocess_get_if_exited(m_trial.get())
                     ? "it ended with status " +
                           std::to_string(g_subprocess_get_exit_status(m_trial.get()))
                     : std::string("it was killed");
    }
    return reason;
}

void ContentSandbox::apply(WebKitWebContext* context) {
    if (!m_settled) {
        m_settled = true;
        std::optional<std::string> failure = settle();
        m_trial = {};
        if (!failure) failure = out_of_the_sandboxs_reach();
        m_confined = !failure;
        if (failure) {
            write_to_standard_error(std::string(g_get_prgname() ? g_get_prgname() : "") +
                                    ": web pages run without a sandbox: " + *failure + "\n");
        }
    }
    if (!m_confined) return;
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    for (const std::string& folder : m_cache_folders)
        webkit_web_context_add_path_to_sandbox(context, folder.c_str(), FALSE);
}

}  // namespace quillmark::shell::gtk
