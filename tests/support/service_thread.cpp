/*
 * Runs a D-Bus service on a thread and a bus connection of its own, so that calls are answered
 * whatever the test's thread is doing. start() launches the thread and waits while serve()
 * connects, registers the object and takes the name. The thread then runs its loop until stop()
 * ends it, and takes everything down itself.
 */
#include "support/service_thread.hpp"

#include <future>
#include <stdexcept>

namespace quillmark::testing {
namespace {

void on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
    (*static_cast<ServiceThread::MethodCall*>(data))(interface, method, parameters, invocation);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

ServiceThread::~ServiceThread() {
    if (m_thread.joinable()) stop();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void ServiceThread::start(const std::string& what, const std::string& name, const std::string& path,
                          const std::string& interfaces, MethodCall on_call,
                          std::function<void()> closing) {
    m_closing = std::move(closing);
    std::promise<std::string> ready;
    std::future<std::string> started = ready.get_future();
    // The references stay valid because start() blocks until the promise is set; on_call is moved
    // in, as it is needed for longer.
    m_thread = std::thread([&, on_call = std::move(on_call)]() mutable {
        // GDBus delivers calls to the context that is the thread's default at registration, so
        // this must come before serve().
        g_main_context_push_thread_default(m_context);
        std::string failure = serve(name, path, interfaces, std::move(on_call));
        ready.set_value(failure);  // `ready` and the arguments are gone from here on
        if (failure.empty()) {
            g_main_loop_run(m_loop);
            // The closing hook runs while the objects are still registered and the connection is
            // open.
            if (m_closing) m_closing();
        }
        // A failed start comes through here too, and releases whatever had been set up by then.
        for (const Object& object : m_objects) {
            for (guint registration : object.registrations)
                g_dbus_connection_unregister_object(m_connection, registration);
        }
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        g_main_context_pop_thread_default(m_context);
    });
    std::string failure = started.get();
    if (!failure.empty()) {
        // Once joined, the thread is no longer joinable, so the destructor skips stop().
        m_thread.join();
        throw std::runtime_error("cannot stand in for " + what + ": " + failure);
    }
}

std::string ServiceThread::serve(const std::string& name, const std::string& path,
                                 const std::string& interfaces, MethodCall on_call) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        // A connection of its own, not the process's shared one, can be closed without disturbing
        // other users of the bus.
        m_connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    std::string failure;
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object in place.
    if (m_connection) failure = add_object(path, interfaces, std::move(on_call));
    if (m_connection && failure.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result != 1) failure = "the name " + name + " is taken";  // not the primary owner
        }
    }
    // Each step runs only if the one before it succeeded, so a single GError serves them all.
    if (error) failure = error->message;
    g_clear_error(&error);
    return failure;
}

std::string ServiceThread::add_object(const std::string& path, const std::string& interfaces,
                                      MethodCall on_call) {
    // GDBus keeps the address of on_call as the handler's data, so the entry must stay where it is
    // while its registrations last.
    Object& object = m_objects.emplace_back(Object{std::move(on_call), {}});
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaces.c_str(), &error);
    // Every interface in the XML goes on the same path. The first error ends the loop, and the
    // registrations made so far stay listed for the thread to undo.
    for (GDBusInterfaceInfo** interface = node ? node->interfaces : nullptr;
         interface && *interface && !error; ++interface) {
        guint registration = g_dbus_connection_register_object(
            m_connection, path.c_str(), *interface, &kVTable, &object.on_call, nullptr, &error);
        if (registration) object.registrations.push_back(registration);
    }
    if (node) g_dbus_node_info_unref(node);
    std::string failure = error ? error->message : "";
    g_clear_error(&error);
    return failure;
}

void ServiceThread::stop() {
    // The quit is queued on the service's context instead of being called directly: if the loop
    // has not begun to run yet, it still finds the request when it does.
    g_main_context_invoke(
        m_context,
        [](gpointer running) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(running));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
}

}  // namespace quillmark::testing
