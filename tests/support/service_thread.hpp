#pragma once

#include <gio/gio.h>

#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace quillmark::testing {

// What a stand-in D-Bus service of the tests shares: a thread with a main context of its own, a
// connection of its own to the session bus, its objects registered there and its well-known name
// owned, from start() until the ServiceThread goes. The stand-in keeps only its state and its
// answers.
class ServiceThread {
  public:
    // Called on the service's thread for every method call on one of its objects; answers it
    // through `invocation` (now or later).
    using MethodCall = std::function<void(const char* interface, const char* method,
                                          GVariant* parameters, GDBusMethodInvocation* invocation)>;

    ServiceThread() = default;
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;
    ~ServiceThread();

    // Connects, registers every interface of `interfaces` (D-Bus introspection XML) at `path`
    // and takes `name` on the thread, then serves until the ServiceThread goes; `closing` runs
    // on the thread when it stops serving, before its objects go. Throws std::runtime_error
    // ("cannot stand in for `what`: ...") when it cannot serve, the name being taken say.
    void start(const std::string& what, const std::string& name, const std::string& path,
               const std::string& interfaces, MethodCall on_call,
               std::function<void()> closing = {});

    // Another object, from the service's thread (a method call that makes one, say); gives why
    // it could not be registered, or "".
    std::string add_object(const std::string& path, const std::string& interfaces,
                           MethodCall on_call);

    // The service's connection: its calls (a signal emitted, say) may come from any thread.
    GDBusConnection* connection() const { return m_connection; }

  private:
    struct Object {
        MethodCall on_call;
        std::vector<guint> registrations;
    };

    std::string serve(const std::string& name, const std::string& path,
                      const std::string& interfaces, MethodCall on_call);
    void stop();

    GMainContext* m_context = g_main_context_new();
    GMainLoop* m_loop = g_main_loop_new(m_context, FALSE);
    GDBusConnection* m_connection = nullptr;
    std::list<Object> m_objects;  // where the registrations' data points: never moved
    std::function<void()> m_closing;
    std::thread m_thread;
};

}  // namespace quillmark::testing
