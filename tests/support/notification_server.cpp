/*
 * Answers desktop notification calls on the session bus and records them for a test to read. The
 * calls arrive on the service thread, where on_method_call picks a branch by method name and
 * appends to the shared State. shown() and closed() copy those lists out under the same mutex, so
 * a test can read them while calls still come in. click() goes the other way and sends a signal
 * over the service's connection.
 */
#include "support/notification_server.hpp"

#include <gio/gio.h>

#include <mutex>

#include "support/service_thread.hpp"

namespace quillmark::testing {

struct NotificationServer::State {
    mutable std::mutex mutex;
    std::vector<Notification> shown;
    std::vector<uint32_t> closed;
    // Ids start at 1 because 0 in a Notify call's replaces argument means that nothing is
    // replaced.
    uint32_t next = 1;
    ServiceThread service;  // last: it goes first, and no call comes after it
};

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus checks each call against these signatures before it hands it on, so the handler can unpack
// parameters with fixed formats.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

void on_method_call(NotificationServer::State* state, const char* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation) {
    if (g_strcmp0(method, "Notify") == 0) {
        NotificationServer::Notification shown;
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The &s strings point into parameters and are copied below; the iterator and the hints
        // are the handler's own and must be released.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &shown.replaces, &icon,
                      &summary, &body, &actions, &hints, &timeout);
        shown.application = application;
        shown.summary = summary;
        shown.body = body;
        const char* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
        g_variant_iter_free(actions);
        const char* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) shown.desktop_entry = entry;
        g_variant_unref(hints);
        std::lock_guard lock(state->mutex);
        // A first call with replaces 0 gets id 1; a later one with replaces 1 keeps id 1 and
        // leaves next at 2. Both are appended, so a replacement shows as a further entry. The
        // record is made before the reply, so a client that has its id is already in shown().
        shown.id = shown.replaces ? shown.replaces : state->next++;
        state->shown.push_back(shown);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
        return;
    }
    if (g_strcmp0(method, "CloseNotification") == 0) {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        {
            std::lock_guard lock(state->mutex);
            state->closed.push_back(id);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        const char* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "quillmark tests", "1", "1.2"));
}

}  // namespace

NotificationServer::NotificationServer() : m_state(std::make_unique<State>()) {
    // Calls can arrive before start() returns, so the state is complete by then. The raw pointer
    // holds because the service ends before the rest of State does.
    m_state->service.start(
        "the notification server", kName, kPath, kInterface,
        [state = m_state.get()](const char*, const char* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
            on_method_call(state, method, parameters, invocation);
        });
}

NotificationServer::~NotificationServer() = default;

std::vector<NotificationServer::Notification> NotificationServer::shown() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->shown;
}

std::vector<uint32_t> NotificationServer::closed() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

void NotificationServer::click(uint32_t id) {
    // The null destination broadcasts the signal to every subscriber; the id is not checked
    // against the recorded ones.
    g_dbus_connection_emit_signal(m_state->service.connection(), nullptr, kPath, kName,
                                  "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
}

}  // namespace quillmark::testing
