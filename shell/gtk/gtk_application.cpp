#include "shell/gtk/gtk_application.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace quillmark::shell::gtk {
namespace {

// GTK hands the startup id of whichever launch activates the application to the display, for
// the window that answers it; in doing so it forgets the id of the launch whose window is yet to
// come (the main window's reveal ends that one), and it never ends the activating launch's own
// feedback. Around each activation, this keeps the one and ends the other.
struct QuillmarkApplication {
    GtkApplication parent_instance;
    char* waiting_launch;  // the display's startup id before the activation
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
    g_clear_pointer(&self->waiting_launch, g_free);
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display))
        self->waiting_launch = g_strdup(gdk_x11_display_get_startup_notification_id(display));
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
    if (display && activating && *activating && g_strcmp0(activating, self->waiting_launch) != 0)
        gdk_display_notify_startup_complete(display, activating);
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_startup_notification_id(display, self->waiting_launch);
#endif
    g_clear_pointer(&self->waiting_launch, g_free);
    G_APPLICATION_CLASS(quillmark_application_parent_class)->after_emit(application, platform_data);
}

void quillmark_application_finalize(GObject* object) {
    g_clear_pointer(&reinterpret_cast<QuillmarkApplication*>(object)->waiting_launch, g_free);
    G_OBJECT_CLASS(quillmark_application_parent_class)->finalize(object);
}

void quillmark_application_init(QuillmarkApplication* self) {
    self->waiting_launch = nullptr;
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

}  // namespace quillmark::shell::gtk
