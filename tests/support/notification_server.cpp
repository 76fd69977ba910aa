#include "support/notification_server.hpp"

#include <gio/gio.h>

#include <future>
#include <mutex>
#include <stdexcept>

#include "support/service_thread.hpp"

namespace quillmark::testing {

struct NotificationServer::State {
    ServiceThread service;
    GDBusConnection* connection = nullptr;
    mutable std::mutex mutex;
    std::vector<Notification> shown;
    std::vector<uint32_t> closed;
    uint32_t next = 1;
};

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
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

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<NotificationServer::State*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
        NotificationServer::Notification shown;
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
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

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

void serve(NotificationServer::State* state, std::promise<std::string>* ready) {
    g_main_context_push_thread_default(state->service.context);
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    state->connection =
        address
            ? g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error)
            : nullptr;
    g_free(address);
    guint registration = 0;
    std::string failure;
    if (state->connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        registration = g_dbus_connection_register_object(
            state->connection, kPath, node->interfaces[0], &kVTable, state, nullptr, &error);
        g_dbus_node_info_unref(node);
        GVariant* reply =
            registration ? g_dbus_connection_call_sync(
                               state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RequestName",
                               g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                         : nullptr;
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result != 1) failure = "the notification server's name is taken";
        }
    }
    if (error) failure = error->message;
    g_clear_error(&error);
    ready->set_value(failure);
    if (failure.empty()) g_main_loop_run(state->service.loop);
    if (registration) g_dbus_connection_unregister_object(state->connection, registration);
    if (state->connection) {
        g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
        g_object_unref(state->connection);
        state->connection = nullptr;
    }
    g_main_context_pop_thread_default(state->service.context);
}

}  // namespace

NotificationServer::NotificationServer() : m_state(new State) {
    std::string failure = m_state->service.start(
        [state = m_state](std::promise<std::string>* ready) { serve(state, ready); });
    if (!failure.empty()) {
        delete m_state;
        throw std::runtime_error("cannot stand in for the notification server: " + failure);
    }
}

NotificationServer::~NotificationServer() {
    m_state->service.stop();
    delete m_state;
}

std::vector<NotificationServer::Notification> NotificationServer::shown() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->shown;
}

std::vector<uint32_t> NotificationServer::closed() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

void NotificationServer::click(uint32_t id) {
    g_dbus_connection_emit_signal(m_state->connection, nullptr, kPath, kName, "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
}

}  // namespace quillmark::testing
