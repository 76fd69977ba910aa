#include "shell/gtk/platform_services.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace quillmark::shell::gtk {
namespace {

std::string error_text(const GError* error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

class GioPlatformServices final : public PlatformServices {
  public:
    std::optional<std::string> open_uri(const std::string& uri) override {
        GError* raw = nullptr;
        gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
        GErrorPtr error(raw);
        if (launched) return std::nullopt;
        return error_text(error.get(), "no application could open the address");
    }

    std::optional<std::string> call_bus(const BusCall& call, int timeout_ms) override {
        GError* raw = nullptr;
        GVariant* arguments =
            call.arguments.empty()
                ? nullptr
                : g_variant_parse(nullptr, call.arguments.c_str(), nullptr, nullptr, &raw);
        GErrorPtr parse_error(raw);
        if (!call.arguments.empty() && !arguments)
            return "invalid bus arguments: " + error_text(parse_error.get(), "unreadable");
        // The call takes over a floating argument tuple.
        GObjectPtr<GDBusConnection> bus;
        raw = nullptr;
        bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr bus_error(raw);
        if (!bus) {
            if (arguments) GVariantPtr(g_variant_ref_sink(arguments));
            return "no session bus: " + error_text(bus_error.get(), "unavailable");
        }
        raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), call.service.c_str(), call.object_path.c_str(), call.interface.c_str(),
            call.method.c_str(), arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr,
            &raw));
        GErrorPtr call_error(raw);
        if (reply) return std::nullopt;
        if (call_error) g_dbus_error_strip_remote_error(call_error.get());
        return error_text(call_error.get(), "the call failed");
    }
};

}  // namespace

std::shared_ptr<PlatformServices> make_platform_services() {
    return std::make_shared<GioPlatformServices>();
}

}  // namespace quillmark::shell::gtk
