/*
 * Drives start-up from the first signal handler to the event loop. The kept window state is loaded
 * first and used twice: on the context before the loop starts, and in the set-up hook once windows
 * can be looked up. The context is built on a thread of its own, which is joined before anything
 * reads the result. Failures end the process through fatal() instead of travelling up as
 * exceptions.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "app/compiled_context.hpp"
#include "app/hosted_url.hpp"
#include "app/kept_window.hpp"
#include "app/reveal.hpp"
#include "base/fatal.hpp"
#include "base/stop_signals.hpp"
#include "opener/opener_plugin.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace quillmark::app {
namespace {

// Shared between the starting thread and the builder thread. It lives on the starter's stack,
// which is sound only because the starter joins before leaving.
struct ContextJob {
    const std::function<config::Context()>* build;
    std::optional<config::Context> context;
};

void* build_context_body(void* argument) {
    pthread_setname_np(pthread_self(), kContextThreadName);
    auto* job = static_cast<ContextJob*>(argument);
    // An exception leaving a thread's start routine would terminate the program without this
    // report, so both handlers end the process here.
    try {
        job->context = (*job->build)();
    } catch (const std::exception& e) {
        fatal(kStartupFailureStatus,
              std::string("the generated application context failed during its creation: ") +
                  e.what());
    } catch (...) {
        fatal(kStartupFailureStatus,
              "the generated application context failed during its creation");
    }
    return nullptr;
}

}  // namespace

config::Context build_context_on_thread(const std::function<config::Context()>& build) {
    ContextJob job{&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The stack size is why this uses pthreads: std::thread offers no way to set it. A refused
    // size skips the creation and reaches the same error report.
    int error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, build_context_body, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fatal(kStartupFailureStatus,
              std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    }
    pthread_join(thread, nullptr);
    // The optional is filled by now: the thread either stored a context or ended the process, and
    // the join makes its write visible here.
    return std::move(*job.context);
}

void register_plugins(shell::Builder& builder) {
    builder.plugin(std::make_unique<opener::OpenerPlugin>(
        opener::OpenerPlugin::Options{.intercept_links = true}));
}

std::optional<std::string> setup(shell::App& app) {
    // Its title is the product's name, as the main window's: a screen reader says what it is.
    if (auto splash = app.handle().get_window(kSplashLabel))
        splash->set_accessible_name(std::string(product::kName) + " is starting");
    try {
        // Detached because nothing waits for it: a joinable std::thread destroyed here would
        // terminate the program. The thread gets its own copy of the handle.
        std::thread(fallback_reveal, app.handle(), kFallbackDelay).detach();
    } catch (const std::system_error& e) {
        fatal(kLaunchFailureStatus, std::string("failed to spawn thread: ") + e.what());
    }
    return std::nullopt;
}

void run() {
    // Before anything else, and before any thread: from here on, the system asking the program
    // to end is a normal end (the event loop takes the signals over when it runs).
    take_stop_signals();
    shell::Builder builder(shell::gtk::make_backend());
    register_plugins(builder);
    const std::string kept_file = kept_window_file();
    const shell::KeptWindow kept = shell::load_kept_window(kept_file, std::string(kMainLabel));
    builder.on_page_load(on_page_load)
        .setup([kept](shell::App& app) {
            restore_main_zoom(app.handle(), kept);
            return setup(app);
        })
        .on_run_event([kept_file](const shell::AppHandle& app, shell::RunEvent& event) {
            // Saving comes first, so the state is read before the other handler can act on the
            // window.
            keep_main_window(app, event, kept_file);
            on_run_event(app, event);
        });
    config::Context context = build_context_on_thread([] { return compiled_context(kHostedUrl); });
    // Must precede the move into builder.run(), which takes the window definitions with it.
    restore_main_window(context, kept);
    std::string error = builder.run(std::move(context));
    // Any return from the loop counts as a failure, whatever the error text holds.
    fatal(kStartupFailureStatus, "error while running Quillmark desktop application: " + error);
}

}  // namespace quillmark::app
