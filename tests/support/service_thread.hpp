#pragma once

#include <gio/gio.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

namespace quillmark::testing {

// The thread a stand-in D-Bus service of the tests runs on, with a main context of its own and a
// loop on it. The service sets itself up on the thread, with `context` its thread-default, says
// through `ready` whether it serves ("") or why it cannot, and then runs `loop` until stop().
struct ServiceThread {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    ServiceThread() = default;
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;
    ~ServiceThread() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `serve` on the thread; what it said through `ready`. A service that cannot serve has
    // ended its thread by the time this returns.
    std::string start(std::function<void(std::promise<std::string>* ready)> serve) {
        std::promise<std::string> ready;
        std::future<std::string> started = ready.get_future();
        thread = std::thread(std::move(serve), &ready);
        std::string failure = started.get();
        if (!failure.empty()) thread.join();
        return failure;
    }

    void stop() {
        g_main_context_invoke(
            context,
            [](gpointer running) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(running));
                return G_SOURCE_REMOVE;
            },
            loop);
        thread.join();
    }
};

}  // namespace quillmark::testing
