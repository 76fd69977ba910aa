#pragma once

#include <glib.h>

namespace quillmark::shell::gtk {

// The program's writer for GLib's diagnostics (GLib's own, GTK's and WebKitGTK's in this
// process). Warnings and criticals go to the application's log facility, which shows nothing
// unless a sink is installed. A message that ends the process (an error, a critical made fatal
// by G_DEBUG) and GDK's last words on losing the display go to standard error as well, whatever
// the sink: they are all anyone will ever learn of why the program ended.
GLogWriterOutput toolkit_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                    gpointer);

// Makes `writer` GLib's writer, the first time only: GLib takes one writer per process and
// aborts on a second. A process that wants a writer of its own (a test's, to fail on every
// critical) installs it before the backend starts, and passes on to toolkit_log_writer.
void install_toolkit_log(GLogWriterFunc writer = toolkit_log_writer);

// GDK ends the process when its X11 display goes away, without a word when the connection
// simply closed. Once GTK is started: the loss is reported on standard error first, then GDK
// ends the process as before.
void report_display_loss();

}  // namespace quillmark::shell::gtk
