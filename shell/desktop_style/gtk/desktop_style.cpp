#include "shell/desktop_style/gtk/desktop_style.hpp"

#include <string_view>

#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GErrorPtr;
using glib::GVariantPtr;
using glib::out;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kDarkSetting = "gtk-application-prefer-dark-theme";

// One call to the portal, given up after `deadline`: a portal that hangs must not hold the
// launch.
GVariantPtr call_portal(GDBusConnection* bus, const char* method,
                        std::chrono::milliseconds deadline, GErrorPtr& error) {
    return GVariantPtr(g_dbus_connection_call_sync(
        bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(deadline.count()), nullptr,
        out(error)));
}

}  // namespace

std::optional<guint32> DesktopStyle::color_scheme(GVariant* value) {
    // ReadOne and a change give the number in one variant, Read (the portal's first version) in
    // two; any other shape is not an answer.
    GVariantPtr held(value ? g_variant_ref(value) : nullptr);
    for (int unwrapped = 0; held && unwrapped <= 2; ++unwrapped) {
        if (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32))
            return g_variant_get_uint32(held.get());
        if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT)) return std::nullopt;
        held.reset(g_variant_get_variant(held.get()));
    }
    return std::nullopt;
}

DesktopStyle::DesktopStyle(GDBusConnection* bus, GtkSettings* settings,
                           std::chrono::milliseconds deadline)
    : m_bus(GObjectPtr<GDBusConnection>::borrow(bus)),
      m_settings(GObjectPtr<GtkSettings>::borrow(settings)) {
    if (!m_bus || !m_settings) return;
    gboolean dark = FALSE;
    g_object_get(m_settings.get(), kDarkSetting, &dark, nullptr);
    m_toolkit_dark = dark;
    // Followed before the first answer is asked for, so that no change falls between the two.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*,
            GVariant* parameters, gpointer self) {
            guarded("a change of the desktop's style", [&] {
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
                const char* name_space = nullptr;
                const char* key = nullptr;
                GVariant* value = nullptr;
                g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
                GVariantPtr owned(value);
                if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey)
                    return;
                if (auto scheme = color_scheme(owned.get()))
                    static_cast<DesktopStyle*>(self)->apply(*scheme);
            });
        },
        this, nullptr);
    GErrorPtr error;
    GVariantPtr reply = call_portal(m_bus.get(), "ReadOne", deadline, error);
    // A portal older than ReadOne has Read alone. Asked again only when the method is unknown:
    // a portal that did not answer in time is not waited for twice.
    if (!reply && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
        reply = call_portal(m_bus.get(), "Read", deadline, error);
    if (!reply) return;
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    if (auto scheme = color_scheme(value.get())) apply(*scheme);
}

DesktopStyle::~DesktopStyle() {
    if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void DesktopStyle::apply(guint32 scheme) {
    bool dark = m_toolkit_dark;
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
    gboolean current = FALSE;
    g_object_get(m_settings.get(), kDarkSetting, &current, nullptr);
    if (static_cast<bool>(current) != dark)
        g_object_set(m_settings.get(), kDarkSetting, static_cast<gboolean>(dark), nullptr);
}

}  // namespace quillmark::shell::gtk
