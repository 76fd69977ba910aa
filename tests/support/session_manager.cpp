/*
 * Plays a session manager on the session bus from a private thread: applications call
 * RegisterClient, receive an object path, and are later sent the end-of-session signals at that
 * path. The constructor starts the thread and blocks until State::run reports either that the bus
 * name is held or why it is not. From then on the serving thread fills the lists in State and the
 * test's thread copies them, both under State::mutex, with the condition variable announcing
 * additions. end_session emits from the test's thread while the answers arrive through the serving
 * thread.
 */
#include "support/session_manager.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillmark::testing {
namespace {

constexpr const char* kName = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";

constexpr const char* kManagerXml = R"(<node>
  <interface name='org.gnome.SessionManager'>
    <method name='RegisterClient'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='o' direction='out'/>
    </method>
    <method name='UnregisterClient'><arg type='o' direction='in'/></method>
  </interface>
</node>)";

constexpr const char* kClientXml = R"(<node>
  <interface name='org.gnome.SessionManager.ClientPrivate'>
    <method name='EndSessionResponse'>
      <arg type='b' direction='in'/><arg type='s' direction='in'/>
    </method>
    <signal name='QueryEndSession'><arg type='u'/></signal>
    <signal name='EndSession'><arg type='u'/></signal>
    <signal name='CancelEndSession'/>
    <signal name='Stop'/>
  </interface>
</node>)";

}  // namespace

struct SessionManagerStandIn::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> clients;
    // Runs parallel to clients: index i in both belongs to the same registration, so the two must
    // grow together under one lock.
    std::vector<std::string> client_paths;
    std::vector<std::string> responses;
    bool ready = false;
    // Written under the mutex before ready becomes true; an empty text then means that the name
    // was obtained.
    std::string failure;

    // Members are initialised in declaration order, so the context has to stay above the loop that
    // is built on it.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* manager_info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    // Kept for as long as State lives, because every RegisterClient call exports another object
    // from it.
    GDBusNodeInfo* client_info = g_dbus_node_info_new_for_xml(kClientXml, nullptr);
    std::thread thread;

    ~State() {
        g_dbus_node_info_unref(client_info);
        g_dbus_node_info_unref(manager_info);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void record_response(GVariant* parameters) {
        gboolean ok = FALSE;
        const char* reason = "";
        // The "&s" format borrows the string from parameters, so the text has to be copied before
        // this call returns.
        g_variant_get(parameters, "(b&s)", &ok, &reason);
        std::lock_guard lock(mutex);
        // A yes without a reason is stored as "true"; a no with the reason "unsaved" becomes
        // "false unsaved".
        responses.push_back(std::string(ok ? "true" : "false") + (*reason ? " " : "") + reason);
        changed.notify_all();
    }

    std::string register_client(const char* app_id) {
        std::string path;
        {
            std::lock_guard lock(mutex);
            // Numbering starts at 1 and the list never shrinks, so no path is given out twice: the
            // first client gets /org/gnome/SessionManager/Client1. Letting go of the lock before
            // the path is stored is harmless, as registrations are handled one at a time on the
            // serving thread.
            path = std::string(kPath) + "/Client" + std::to_string(client_paths.size() + 1);
        }
        static const GDBusInterfaceVTable client_vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                if (g_strcmp0(method, "EndSessionResponse") == 0)
                    static_cast<State*>(data)->record_response(parameters);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        // The object is exported before its path is returned, so a client can call
        // EndSessionResponse as soon as it has the reply to RegisterClient.
        g_dbus_connection_register_object(connection, path.c_str(), client_info->interfaces[0],
                                          &client_vtable, this, nullptr, nullptr);
        std::lock_guard lock(mutex);
        clients.push_back(app_id);
        client_paths.push_back(path);
        changed.notify_all();
        return path;
    }

    void run() {
        // GDBus delivers method calls to the context that is the thread's default when an object
        // is registered. Without this push they would go to the global context, which this thread
        // does not run.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        static const GDBusInterfaceVTable manager_vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* state = static_cast<State*>(data);
                if (g_strcmp0(method, "RegisterClient") == 0) {
                    const char* app_id = "";
                    const char* startup_id = "";
                    g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
                    std::string path = state->register_client(app_id);
                    g_dbus_method_invocation_return_value(invocation,
                                                          g_variant_new("(o)", path.c_str()));
                } else {
                    // UnregisterClient gets an empty reply and changes nothing: the client stays
                    // in clients() and is still signalled by end_session.
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                }
            },
            nullptr,
            nullptr,
            {}};
        bool owned = false;
        if (connection) {
            // Exported before the name is requested, so that whoever sees the name appear finds
            // the object already there.
            g_dbus_connection_register_object(connection, kPath, manager_info->interfaces[0],
                                              &manager_vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                owned = result == 1;  // the primary owner
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex);
            // A name that is already taken is a successful call with another result, so there is
            // no GError to quote and the fixed text is used.
            if (!owned) failure = error ? error->message : "the session manager's name is taken";
            ready = true;
            changed.notify_all();
        }
        if (error) g_error_free(error);
        // Blocks until the destructor quits the loop. Without the name it is skipped, and the
        // thread goes straight to its cleanup so that the constructor can join it.
        if (owned) g_main_loop_run(loop);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
    }
};

SessionManagerStandIn::SessionManagerStandIn() : m_state(std::make_shared<State>()) {
    State* state = m_state.get();
    state->thread = std::thread([state] { state->run(); });
    std::unique_lock lock(state->mutex);
    // The predicate is tested under the lock, so it does not matter if run() became ready before
    // this wait began.
    state->changed.wait(lock, [&] { return state->ready; });
    if (!state->failure.empty()) {
        std::string failure = state->failure;
        lock.unlock();
        // A throwing constructor does not get its destructor run, and destroying a std::thread
        // that is still joinable terminates the process.
        state->thread.join();
        throw std::runtime_error("session manager stand-in: " + failure);
    }
}

SessionManagerStandIn::~SessionManagerStandIn() {
    g_main_loop_quit(m_state->loop);
    m_state->thread.join();
}

std::vector<std::string> SessionManagerStandIn::clients() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->clients;
}

std::vector<std::string> SessionManagerStandIn::responses() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->responses;
}

void SessionManagerStandIn::end_session(const std::string& app_id) {
    std::vector<std::string> paths;
    size_t answered = 0;
    {
        std::lock_guard lock(m_state->mutex);
        for (size_t i = 0; i < m_state->clients.size(); ++i) {
            // An id that registered twice contributes two paths, and both are signalled.
            if (m_state->clients[i] == app_id) paths.push_back(m_state->client_paths[i]);
        }
        // The count before asking is the baseline, so older answers are not mistaken for new ones:
        // with 3 on record and 2 clients asked, the wait below ends at 5.
        answered = m_state->responses.size();
    }
    // Must run without the mutex held, since the serving thread needs it to record the answers.
    auto emit = [&](const char* signal) {
        for (const auto& path : paths) {
            g_dbus_connection_emit_signal(m_state->connection, nullptr, path.c_str(),
                                          kClientInterface, signal, g_variant_new("(u)", 0u),
                                          nullptr);
        }
        g_dbus_connection_flush_sync(m_state->connection, nullptr, nullptr);
    };
    // As a session manager does: everyone is asked, and answers, before anyone is told to end.
    emit("QueryEndSession");
    std::unique_lock lock(m_state->mutex);
    // With no matching client the condition already holds and the wait returns at once. If answers
    // are still missing after five seconds, EndSession is sent all the same.
    m_state->changed.wait_for(lock, std::chrono::seconds(5),
                              [&] { return m_state->responses.size() >= answered + paths.size(); });
    lock.unlock();
    emit("EndSession");
}

}  // namespace quillmark::testing
