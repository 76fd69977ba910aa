#include "shell/gtk/toolkit_log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

#include "base/log.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/guard.hpp"

namespace quillmark::shell::gtk {
namespace {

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

void write_to_standard_error(GLogLevelFlags flags, const GLogField* fields, gsize count) {
    // No allocation that could fail halfway matters here: the process is about to end.
    GCharPtr line(g_log_writer_format_fields(flags, fields, count, FALSE));
    if (!line) return;
    std::string text = std::string(line.get()) + "\n";
    const char* rest = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, rest, left);
        if (written <= 0) return;
        rest += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace

GLogWriterOutput toolkit_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                    gpointer) {
    if (ends_the_process(flags, fields, count)) write_to_standard_error(flags, fields, count);
    if (!log::enabled()) return G_LOG_WRITER_HANDLED;
    guarded("a toolkit diagnostic", [&] {
        std::string text;
        if (const char* domain = field(fields, count, "GLIB_DOMAIN"))
            text = std::string(domain) + ": ";
        if (const char* message = field(fields, count, "MESSAGE")) text += message;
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

}  // namespace quillmark::shell::gtk
