#include "shell/gtk/gtk_application.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "shell/toolkit/gobject_ptr.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::out;
using toolkit::GObjectPtr;

namespace {

// GTK hands the startup id of whichever launch activates the application to the display, for
// the window that answers it; in doing so it forgets the id of the launch whose window is yet to
// come (the main window's reveal ends that one), and it never ends the activating launch's own
// feedback. Around each activation, this keeps the one and ends the other.
struct QuillmarkApplication {
    GtkApplication parent_instance;
    // The display's startup id before the activation. GObject gives its instances zeroed memory
    // and knows nothing of C++: the owner is made in init and ended in finalize.
    GCharPtr waiting_launch;
};
struct QuillmarkApplicationClass {
    GtkApplicationClass parent_class;
};

G_DEFINE_TYPE(QuillmarkApplication, quillmark_application, GTK_TYPE_APPLICATION)

QuillmarkApplication* self_of(GApplication* application) {
    return reinterpret_cast<QuillmarkApplication*>(application);
}

void quillmark_application_before_emit(GApplication* application, GVariant* platform_data) {
    auto* self = self_of(application);
    self->waiting_launch.reset();
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display))
        self->waiting_launch.reset(g_strdup(gdk_x11_display_get_startup_notification_id(display)));
#endif
    G_APPLICATION_CLASS(quillmark_application_parent_class)
        ->before_emit(application, platform_data);
}

void quillmark_application_after_emit(GApplication* application, GVariant* platform_data) {
    auto* self = self_of(application);
    GdkDisplay* display = gdk_display_get_default();
    const char* activating = nullptr;
    g_variant_lookup(platform_data, "desktop-startup-id", "&s", &activating);
    // The activation has been answered (a window brought forward, or nothing to show yet).
    if (display && activating && *activating &&
        g_strcmp0(activating, self->waiting_launch.get()) != 0)
        gdk_display_notify_startup_complete(display, activating);
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, self->waiting_launch.get());
#endif
    self->waiting_launch.reset();
    G_APPLICATION_CLASS(quillmark_application_parent_class)->after_emit(application, platform_data);
}

void quillmark_application_finalize(GObject* object) {
    std::destroy_at(&reinterpret_cast<QuillmarkApplication*>(object)->waiting_launch);
    G_OBJECT_CLASS(quillmark_application_parent_class)->finalize(object);
}

void quillmark_application_init(QuillmarkApplication* self) {
    new (&self->waiting_launch) GCharPtr();
}

void quillmark_application_class_init(QuillmarkApplicationClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = quillmark_application_finalize;
    G_APPLICATION_CLASS(klass)->before_emit = quillmark_application_before_emit;
    G_APPLICATION_CLASS(klass)->after_emit = quillmark_application_after_emit;
}

}  // namespace

GtkApplication* new_application(const std::string& identifier) {
    return GTK_APPLICATION(g_object_new(quillmark_application_get_type(), "application-id",
                                        identifier.c_str(), "flags", G_APPLICATION_DEFAULT_FLAGS,
                                        "register-session", TRUE, nullptr));
}

std::optional<std::string> register_application(GtkApplication* application,
                                                std::chrono::milliseconds deadline) {
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // GLib's calls to the bus block this thread on a context of their own, which nothing here
    // can wake: only another thread can cancel them.
    std::mutex mutex;
    std::condition_variable settled_changed;
    bool settled = false;
    std::thread watch;
    try {
        watch = std::thread([&, waiting = cancellable.get()] {
            std::unique_lock lock(mutex);
            if (!settled_changed.wait_for(lock, deadline, [&] { return settled; }))
                g_cancellable_cancel(waiting);
        });
    } catch (const std::system_error& e) {
        return std::string("failed to spawn thread: ") + e.what();
    }
    GErrorPtr error;
    // A session bus that cannot be reached makes no error: the application then runs on its own.
    bool registered =
        g_application_register(G_APPLICATION(application), cancellable.get(), out(error));
    {
        std::lock_guard lock(mutex);
        settled = true;
    }
    settled_changed.notify_one();
    watch.join();
    if (registered) return std::nullopt;
    const char* name = g_get_application_name();
    if (!name) name = g_application_get_application_id(G_APPLICATION(application));
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
        return std::string(name) +
               " is already running but did not answer on the session bus within " +
               std::to_string(seconds) + " seconds";
    }
    return std::string("failed to register ") +
           g_application_get_application_id(G_APPLICATION(application)) +
           " on the session bus: " + (error ? error->message : "no reason given");
}

}  // namespace quillmark::shell::gtk
