#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>

#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

// The desktop's light or dark style, as the settings portal tells it
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme: 0 no preference,
// 1 prefers dark, 2 prefers light). GTK 3 does not read it, so a desktop switched to dark by its
// style switch would still get light windows and pages. It is put into the toolkit's
// gtk-application-prefer-dark-theme, which the windows and the engine's prefers-color-scheme
// follow. Without a portal, or without a preference, the toolkit's own setting stays.
//
// Whatever the portal sends is untrusted: an answer or a change of another type is ignored.
class DesktopStyle {
  public:
    // Asks the portal on `bus` once, waiting at most `deadline`, and follows its changes from
    // then on, on the thread's default main context. `bus` may be null (no session bus).
    DesktopStyle(GDBusConnection* bus, GtkSettings* settings, std::chrono::milliseconds deadline);
    ~DesktopStyle();
    DesktopStyle(const DesktopStyle&) = delete;
    DesktopStyle& operator=(const DesktopStyle&) = delete;

    // The colour scheme the portal asks for, from a value of ReadOne or of a change, or from
    // Read's answer, which wraps it once more; nothing when it is not one.
    static std::optional<guint32> color_scheme(GVariant* value);

  private:
    void apply(guint32 scheme);

    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<GtkSettings> m_settings;
    guint m_subscription = 0;
    bool m_toolkit_dark = false;  // the toolkit's own setting, for "no preference"
};

}  // namespace quillmark::shell::gtk
