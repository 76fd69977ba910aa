/* The floor for the start-up benchmark: the least GTK 3 + WebKitGTK code that shows the same
 * two windows (a borderless splash showing the splash page, a hidden main window loading a page)
 * and reveals the main window when its page has loaded. It serves the splash page and its images
 * from the files of a folder, as they are, with no store and no decoding.
 * Usage: floor DIST_FOLDER MAIN_URL */
#include <webkit2/webkit2.h>

static const char* dist_folder;

static void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    const char* path = webkit_uri_scheme_request_get_path(request);
    char* file = g_build_filename(dist_folder, path, NULL);
    gchar* contents = NULL;
    gsize length = 0;
    if (!g_file_get_contents(file, &contents, &length, NULL)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* stream =
            g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
        webkit_uri_scheme_request_finish(
            request, stream, (gint64)length,
            g_str_has_suffix(path, ".gif") ? "image/gif" : "text/html");
        g_object_unref(stream);
    }
    g_free(file);
}

static GtkWidget* splash;
static GtkWidget* main_window;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (splash) {
        gtk_widget_destroy(splash);
        splash = NULL;
    }
    gtk_widget_show(main_window);
    gtk_window_present(GTK_WINDOW(main_window));
}

static GtkWidget* window_with_view(int width, int height, const char* url, GtkWidget** view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillmark");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), *view);
    gtk_widget_show(*view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(*view), url);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    return window;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    gtk_init(NULL, NULL);
    dist_folder = argv[1];
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "quillmark",
                                           serve_file, NULL, NULL);
    GtkWidget* view;
    splash = window_with_view(360, 360, "quillmark://localhost/splash.html", &view);
    g_signal_handlers_disconnect_by_func(splash, G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_set_size_request(view, 360, 360);
    gtk_window_set_resizable(GTK_WINDOW(splash), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(splash), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(splash), TRUE);
    gtk_widget_show(splash);

    main_window = window_with_view(1280, 832, argv[2], &view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_main();
    return 0;
}
