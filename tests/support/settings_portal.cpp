#include "support/settings_portal.hpp"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/service_thread.hpp"

namespace quillmark::testing {

struct SettingsPortalStandIn::State {
    Answers answers;
    std::string reply;
    std::mutex mutex;
    std::vector<GDBusMethodInvocation*> unanswered;
    ServiceThread service;  // last: it goes first, and no call comes after it
};

namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterfaceName = "org.freedesktop.portal.Settings";
// The order of the interfaces matters: serve registers them by index, Settings as 0 and Inhibit as
// 1.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="CreateMonitor"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)";

void on_method_call(SettingsPortalStandIn::State* state, const char* interface, const char* method,
                    GDBusMethodInvocation* invocation) {
    if (g_strcmp0(interface, kInterfaceName) != 0) {
        // GtkApplication watches the session's state through the portal when there is one; the
        // request is taken, and its answer never comes, as from a portal without a backend.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
        return;
    }
    using Answers = SettingsPortalStandIn::Answers;
    if (state->answers == Answers::NeverAnswer) {
        std::lock_guard lock(state->mutex);
        state->unanswered.push_back(invocation);
        return;
    }
    if (state->answers == Answers::ReadAlone && g_strcmp0(method, "ReadOne") == 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method ReadOne");
        return;
    }
    // Sent as a message of its own: GDBus would hold a reply of another type than the
    // method's back, with a warning, and a hostile portal is what is played here.
    GDBusMessage* reply =
        g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
    // The parsed value is not floating: the message takes a reference of its own.
    GVariant* body = g_variant_parse(nullptr, state->reply.c_str(), nullptr, nullptr, nullptr);
    g_dbus_message_set_body(reply, body);
    g_variant_unref(body);
    g_dbus_connection_send_message(g_dbus_method_invocation_get_connection(invocation), reply,
                                   G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(invocation);
}

// Answered at last, so that the bus tells the caller rather than leaving it waiting.
void answer_the_unanswered(SettingsPortalStandIn::State* state) {
    std::lock_guard lock(state->mutex);
    for (GDBusMethodInvocation* invocation : state->unanswered)
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoReply",
                                                   "the stand-in has gone");
    state->unanswered.clear();
}

}  // namespace

SettingsPortalStandIn::SettingsPortalStandIn(Answers answers, std::string reply)
    : m_state(std::make_unique<State>()) {
    m_state->answers = answers;
    m_state->reply = std::move(reply);
    if (answers != Answers::NeverAnswer) {
        GVariant* parsed =
            g_variant_parse(nullptr, m_state->reply.c_str(), nullptr, nullptr, nullptr);
        if (!parsed || !g_variant_is_of_type(parsed, G_VARIANT_TYPE_TUPLE)) {
            if (parsed) g_variant_unref(parsed);
            throw std::invalid_argument("not a reply in GVariant text: " + m_state->reply);
        }
        g_variant_unref(parsed);
    }
    State* state = m_state.get();
    state->service.start(
        "the settings portal", kName, kPath, kInterface,
        [state](const char* interface, const char* method, GVariant*,
                GDBusMethodInvocation* invocation) {
            on_method_call(state, interface, method, invocation);
        },
        [state] { answer_the_unanswered(state); });
}

SettingsPortalStandIn::~SettingsPortalStandIn() = default;

void SettingsPortalStandIn::emit_setting_changed(const std::string& parameters) {
    GError* error = nullptr;
    GVariant* parsed = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, &error);
    if (!parsed || !g_variant_is_of_type(parsed, G_VARIANT_TYPE_TUPLE)) {
        std::string reason = error ? error->message : "not a tuple";
        g_clear_error(&error);
        if (parsed) g_variant_unref(parsed);
        throw std::invalid_argument("not signal parameters in GVariant text: " + reason);
    }
    // The connection is the serving thread's, and lives while the stand-in does; its calls are
    // thread-safe.
    gboolean sent = g_dbus_connection_emit_signal(m_state->service.connection(), nullptr, kPath,
                                                  kInterfaceName, "SettingChanged", parsed, &error);
    g_variant_unref(parsed);  // not floating: the signal took a reference of its own
    if (sent) sent = g_dbus_connection_flush_sync(m_state->service.connection(), nullptr, &error);
    std::string reason = error ? error->message : "";
    g_clear_error(&error);
    if (!sent) throw std::runtime_error("the stand-in portal could not emit: " + reason);
}

}  // namespace quillmark::testing
