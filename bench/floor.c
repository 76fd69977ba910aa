/* The floor for the start-up benchmark: the least GTK 3 + WebKitGTK code that shows the same
 * two windows (a borderless splash, a hidden main window loading a page) and reveals the main
 * window when its page has loaded. Usage: floor SPLASH_URL MAIN_URL */
#include <webkit2/webkit2.h>

static GtkWidget *splash;
static GtkWidget *main_window;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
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

static GtkWidget *window_with_view(int width, int height, const char *url, GtkWidget **view) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    gtk_init(NULL, NULL);
    GtkWidget *view;
    splash = window_with_view(360, 360, argv[1], &view);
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
