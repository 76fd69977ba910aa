#include <utility>

#include "shell/gtk/gtk_window.hpp"

// What the shell asks of a window once it is made: show, present, zoom, edit, reload, describe.
namespace quillmark::shell::gtk {
namespace {

// The engine's name of each editing command.
constexpr std::pair<EditCommand, const char*> kEngineEditCommands[] = {
    {EditCommand::Undo, WEBKIT_EDITING_COMMAND_UNDO},
    {EditCommand::Redo, WEBKIT_EDITING_COMMAND_REDO},
    {EditCommand::Cut, WEBKIT_EDITING_COMMAND_CUT},
    {EditCommand::Copy, WEBKIT_EDITING_COMMAND_COPY},
    {EditCommand::Paste, WEBKIT_EDITING_COMMAND_PASTE},
    {EditCommand::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

}  // namespace

void BrowserWindow::show() {
    // A window the user has minimised stays minimised: presenting it would restore it.
    if (is_visible() && is_minimized()) return;
    stop_holding_back_spelling();
    gtk_widget_show(m_window.get());
    gtk_window_present(GTK_WINDOW(m_window.get()));
    // The launch is complete once a window is shown on request: the main window's reveal.
    // GDK holds the launch's startup id (DESKTOP_STARTUP_ID) and sends it the first time only.
    gdk_notify_startup_complete();
}

void BrowserWindow::focus() {
    gtk_window_present(GTK_WINDOW(m_window.get()));
}

bool BrowserWindow::is_visible() const {
    return m_window && gtk_widget_get_visible(m_window.get());
}

bool BrowserWindow::is_minimized() const {
    GdkWindow* gdk_window = m_window ? gtk_widget_get_window(m_window.get()) : nullptr;
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

void BrowserWindow::present() {
    if (!is_visible()) return;
    gtk_window_deiconify(GTK_WINDOW(m_window.get()));
    gtk_window_present(GTK_WINDOW(m_window.get()));
}

void BrowserWindow::minimize() {
    if (m_window) gtk_window_iconify(GTK_WINDOW(m_window.get()));
}

void BrowserWindow::toggle_maximized() {
    if (!m_window) return;
    GtkWindow* window = GTK_WINDOW(m_window.get());
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

void BrowserWindow::toggle_fullscreen() {
    if (!m_window) return;
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(GTK_WINDOW(m_window.get()));
    } else {
        gtk_window_fullscreen(GTK_WINDOW(m_window.get()));
    }
}

void BrowserWindow::set_zoom(double level) {
    if (m_web_view) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(m_web_view.get()), level);
}

// With the focus in the web view (not on a notice's button above it, nor in the menu bar), what
// has it is the page element that the engine's editing commands act on.
void BrowserWindow::edit(EditCommand command) {
    if (!m_window) return;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window.get()));
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return;
    for (const auto& [edit_command, name] : kEngineEditCommands) {
        if (edit_command == command)
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), name);
    }
}

void BrowserWindow::evaluate_script(const std::string& script) {
    if (!m_web_view) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_web_view.get()), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void BrowserWindow::reload() {
    if (m_web_view) webkit_web_view_reload(WEBKIT_WEB_VIEW(m_web_view.get()));
}

bool BrowserWindow::is_loading() const {
    return m_web_view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_web_view.get()));
}

void BrowserWindow::show_unreachable_page(const std::string& html, const std::string& url) {
    if (!m_web_view) return;
    m_page_load.unreachable_page_asked();
    // The failing address is the page's own: its reload, or the shell's, loads that address.
    webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(m_web_view.get()), html.c_str(),
                                        url.c_str(), url.c_str());
}

void BrowserWindow::set_accessible_name(const std::string& name) {
    if (m_window) atk_object_set_name(gtk_widget_get_accessible(m_window.get()), name.c_str());
}

WindowInfo BrowserWindow::info() const {
    WindowInfo info;
    GtkWindow* window = GTK_WINDOW(m_window.get());
    const char* title = gtk_window_get_title(window);
    info.title = title ? title : "";
    info.visible = gtk_widget_get_visible(m_window.get());
    info.focused = gtk_window_is_active(window);
    info.decorated = gtk_window_get_decorated(window);
    info.resizable = gtk_window_get_resizable(window);
    info.maximized = gtk_window_is_maximized(window);
    info.minimized = is_minimized();
    info.maximizable = m_functions & GDK_FUNC_MAXIMIZE;
    info.minimizable = m_functions & GDK_FUNC_MINIMIZE;
    info.closable = gtk_window_get_deletable(window);
    info.always_on_top = m_always_on_top;
    if (GdkWindow* gdk_window = gtk_widget_get_window(m_window.get())) {
        info.fullscreen = gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        info.x = frame.x;
        info.y = frame.y;
        info.outer_width = frame.width;
        info.outer_height = frame.height;
        gdk_window_get_origin(gdk_window, &info.inner_x, &info.inner_y);
    }
    page_size(info.inner_width, info.inner_height);
    info.restored_width = m_restored_width;
    info.restored_height = m_restored_height;
    info.zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(m_web_view.get()));
    if (info.outer_width == 0) {
        info.outer_width = info.inner_width;
        info.outer_height = info.inner_height;
    }
    info.scale_factor = gtk_widget_get_scale_factor(m_window.get());
    gboolean dark = FALSE;
    g_object_get(gtk_widget_get_settings(m_window.get()), "gtk-application-prefer-dark-theme",
                 &dark, nullptr);
    info.dark = dark;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get()));
    info.url = uri ? uri : "";
    return info;
}

}  // namespace quillmark::shell::gtk
