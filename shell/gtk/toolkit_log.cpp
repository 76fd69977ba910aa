/*
 * Sends GLib's log records to the application's log, and writes to standard error those that come
 * just before the process ends. The writer settles the standard error copy first and only then
 * asks whether the application's log is enabled, so a last message gets out with the log off. A
 * separate X11 hook covers a lost connection: it prints one line, then hands over to the handler
 * it displaced. Each installer takes effect once per process.
 */
#include "shell/gtk/toolkit_log.hpp"

#include <gdk/gdk.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <mutex>
#include <string>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using toolkit::guarded;

namespace {

// GLib gives a null-terminated value a length of -1. A value with a length of zero or more may
// lack a terminator, so it is passed over and the caller gets null, as for a missing key.
const char* field(const GLogField* fields, gsize count, const char* key) {
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(fields[i].key, key) == 0 && fields[i].length < 0)
            return static_cast<const char*>(fields[i].value);
    }
    return nullptr;
}

// GDK reports a display it can no longer reach as a plain message and then ends the process
// with _exit: the message is the only account of it.
bool ends_the_process(GLogLevelFlags flags, const GLogField* fields, gsize count) {
    if (flags & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) return true;
    return (flags & G_LOG_LEVEL_MESSAGE) &&
           g_strcmp0(field(fields, count, "GLIB_DOMAIN"), "Gdk") == 0;
}

void write_record(GLogLevelFlags flags, const GLogField* fields, gsize count) {
    GCharPtr line(g_log_writer_format_fields(flags, fields, count, FALSE));
    if (line) write_to_standard_error(std::string(line.get()) + "\n");
}

#ifdef GDK_WINDOWING_X11
// Null until report_display_loss has put on_display_lost in place.
XIOErrorHandler g_gdk_io_error_handler = nullptr;

int on_display_lost(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    write_to_standard_error(std::string(g_get_prgname() ? g_get_prgname() : "") +
                            ": lost the connection to the display " + (name ? name : "") + "\n");
    // Xlib does not expect this handler to return, so with no earlier one to call the process is
    // ended here.
    if (g_gdk_io_error_handler) return g_gdk_io_error_handler(display);
    _exit(1);
}
#endif

}  // namespace

GLogWriterOutput toolkit_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                    gpointer) {
    if (ends_the_process(flags, fields, count)) write_record(flags, fields, count);
    if (!log::enabled()) return G_LOG_WRITER_HANDLED;
    guarded("a toolkit diagnostic", [&] {
        std::string text;
        if (const char* domain = field(fields, count, "GLIB_DOMAIN"))
            text = std::string(domain) + ": ";
        if (const char* message = field(fields, count, "MESSAGE")) text += message;
        // The levels are bits: a critical that also carries the fatal flag still gives Error,
        // while message, info and debug records all end as Debug.
        log::Level level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? log::Level::Error
                           : (flags & G_LOG_LEVEL_WARNING)                      ? log::Level::Warn
                                                                                : log::Level::Debug;
        log::write(level, text);
    });
    return G_LOG_WRITER_HANDLED;
}

void install_toolkit_log(GLogWriterFunc writer) {
    static std::once_flag once;
    std::call_once(once, [writer] { g_log_set_writer_func(writer, nullptr, nullptr); });
}

void report_display_loss() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    // Returning before the once flag is touched leaves a call made too early free to be repeated
    // when the display is open.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    static std::once_flag once;
    std::call_once(once, [] { g_gdk_io_error_handler = XSetIOErrorHandler(on_display_lost); });
#endif
}

}  // namespace quillmark::shell::gtk
