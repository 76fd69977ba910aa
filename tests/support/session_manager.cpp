/*
 * Answers session management calls on the bus and plays the end of a session to the clients that
 * registered. Calls arrive on the service's thread, where manager_call gives each new client an
 * object of its own, whose callback records that client's answers. The test's thread reads the
 * same State, so one mutex guards its lists. end_session joins the two sides: it emits the signals
 * from the caller's thread and sleeps on `changed` until enough answers have been recorded.
 */
#include "support/session_manager.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/service_thread.hpp"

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
    // Runs in step with client_paths: index i is the same client in both, so the two are pushed
    // under one lock. Entries stay after UnregisterClient.
    std::vector<std::string> clients;
    std::vector<std::string> client_paths;
    std::vector<std::string> responses;
    ServiceThread service;  // last: it goes first, and no call comes after it

    // The reason is borrowed from `parameters` and copied before the call is answered. (true, "")
    // is kept as "true", (false, "busy") as "false busy".
    void record_response(GVariant* parameters) {
        gboolean ok = FALSE;
        const char* reason = "";
        g_variant_get(parameters, "(b&s)", &ok, &reason);
        std::lock_guard lock(mutex);
        responses.push_back(std::string(ok ? "true" : "false") + (*reason ? " " : "") + reason);
        changed.notify_all();
    }

    // On the service's thread.
    std::string register_client(const char* app_id) {
        std::string path;
        {
            // The first client gets .../Client1, the next .../Client2; as the list does not
            // shrink, no number comes twice. The lock ends with this block because the mutex is
            // taken again below and is not recursive.
            std::lock_guard lock(mutex);
            path = std::string(kPath) + "/Client" + std::to_string(client_paths.size() + 1);
        }
        // Comes before the path is listed or returned: end_session may signal on it, and the
        // client may call it, as soon as they know it.
        service.add_object(path, kClientXml,
                           [this](const char*, const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation) {
                               if (g_strcmp0(method, "EndSessionResponse") == 0)
                                   record_response(parameters);
                               g_dbus_method_invocation_return_value(invocation, nullptr);
                           });
        std::lock_guard lock(mutex);
        clients.push_back(app_id);
        client_paths.push_back(path);
        changed.notify_all();
        return path;
    }

    void manager_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (g_strcmp0(method, "RegisterClient") == 0) {
            const char* app_id = "";
            const char* startup_id = "";
            g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
            std::string path = register_client(app_id);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
};

SessionManagerStandIn::SessionManagerStandIn() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    state->service.start("the session manager", kName, kPath, kManagerXml,
                         [state](const char*, const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation) {
                             state->manager_call(method, parameters, invocation);
                         });
}

SessionManagerStandIn::~SessionManagerStandIn() = default;

std::vector<std::string> SessionManagerStandIn::clients() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->clients;
}

std::vector<std::string> SessionManagerStandIn::responses() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->responses;
}

// Not for the service's thread, which has to be free to record the answers awaited here. With no
// client of that id nothing is emitted and the wait is over at once.
void SessionManagerStandIn::end_session(const std::string& app_id) {
    std::vector<std::string> paths;
    size_t answered = 0;
    {
        std::lock_guard lock(m_state->mutex);
        for (size_t i = 0; i < m_state->clients.size(); ++i) {
            if (m_state->clients[i] == app_id) paths.push_back(m_state->client_paths[i]);
        }
        // Counted before the question goes out, so that a fast answer is not taken for an old one:
        // with 3 answers on record and 2 clients asked, the wait is for 5.
        answered = m_state->responses.size();
    }
    auto emit = [&](const char* signal) {
        for (const auto& path : paths) {
            g_dbus_connection_emit_signal(m_state->service.connection(), nullptr, path.c_str(),
                                          kClientInterface, signal, g_variant_new("(u)", 0u),
                                          nullptr);
        }
        g_dbus_connection_flush_sync(m_state->service.connection(), nullptr, nullptr);
    };
    // As a session manager does: everyone is asked, and answers, before anyone is told to end.
    emit("QueryEndSession");
    std::unique_lock lock(m_state->mutex);
    // Answers that came before the wait began count too. After 5 seconds without enough of them,
    // EndSession is sent all the same.
    m_state->changed.wait_for(lock, std::chrono::seconds(5),
                              [&] { return m_state->responses.size() >= answered + paths.size(); });
    // Recording an answer needs the mutex, and the flush in emit blocks.
    lock.unlock();
    emit("EndSession");
}

}  // namespace quillmark::testing
