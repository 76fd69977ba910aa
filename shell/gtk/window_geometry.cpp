#include <cmath>

#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_view_setup.hpp"
#include "shell/window_state/window_state.hpp"

// Where a window goes and how large it is: its placement and size limits from its definition,
// the frame centred, the size kept for the next run.
namespace quillmark::shell::gtk {

using glib::GCharPtr;
using toolkit::GObjectPtr;

namespace {

int to_pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// The work area of the monitor where the toolkit centres a new window: the one under the
// pointer, else the primary one.
std::optional<WindowSize> placement_work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return WindowSize{area.width, area.height};
}

}  // namespace

void BrowserWindow::configure_window(const config::WindowDefinition& def, GtkWindow* window,
                                     NativeWindow* parent) {
    gtk_window_set_title(window, def.title.c_str());
    // The definition's sizes are the page's; a menu bar in the window comes on top of them, as
    // it stands outside the window where the menu bar is the desktop's.
    const int menu_bar = menu_bar_height();
    int width = to_pixels(def.width);
    int height = to_pixels(def.height);
    if (def.resizable) {
        // A window that can be resized starts no larger than the monitor it is centred on, and
        // never below its minimum.
        std::optional<WindowSize> work_area = placement_work_area();
        if (work_area) work_area->height = std::max(work_area->height - menu_bar, 1);
        WindowSize bounded = bounded_window_size({width, height},
                                                 {def.min_width ? to_pixels(*def.min_width) : 1,
                                                  def.min_height ? to_pixels(*def.min_height) : 1},
                                                 work_area);
        width = bounded.width;
        height = bounded.height;
    }
    m_restored_width = width;
    m_restored_height = height;
    gtk_window_set_default_size(window, width, height + menu_bar);
    if (!def.resizable) {
        // A window that cannot be resized takes its child's requested size, not its default.
        gtk_widget_set_size_request(m_web_view.get(), width, height);
        gtk_window_set_resizable(window, FALSE);
    }
    GdkGeometry geometry{};
    int hints = 0;
    if (def.min_width || def.min_height) {
        geometry.min_width = def.min_width ? to_pixels(*def.min_width) : 1;
        geometry.min_height = (def.min_height ? to_pixels(*def.min_height) : 1) + menu_bar;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (def.max_width || def.max_height) {
        geometry.max_width = def.max_width ? to_pixels(*def.max_width) : G_MAXSHORT;
        geometry.max_height = def.max_height ? to_pixels(*def.max_height) + menu_bar : G_MAXSHORT;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    if (def.x && def.y) gtk_window_move(window, to_pixels(*def.x), to_pixels(*def.y));
    // Placing and keeping above are X11's: on Wayland the compositor places new windows and
    // decides their stacking, and both requests are without effect.
    if (def.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        m_centre_frame = true;
    }
    if (def.background_color && !def.transparent) {
        // Shows wherever the web view does not cover the window (before it draws, say).
        GdkRGBA rgba = to_rgba(*def.background_color);
        GCharPtr color(gdk_rgba_to_string(&rgba));
        std::string css = std::string("window { background-color: ") + color.get() + "; }";
        auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_window_set_decorated(window, def.decorations);
    gtk_window_set_keep_above(window, def.always_on_top);
    m_always_on_top = def.always_on_top;
    gtk_window_set_keep_below(window, def.always_on_bottom);
    if (def.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, def.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, def.skip_taskbar);
    gtk_window_set_accept_focus(window, def.focusable);
    gtk_window_set_focus_on_map(window, def.focus && def.focusable);
    gtk_window_set_deletable(window, def.closable);
    if (def.maximized) gtk_window_maximize(window);
    if (def.fullscreen) gtk_window_fullscreen(window);
    if (parent) gtk_window_set_transient_for(window, GTK_WINDOW(parent->native_window()));
    if (def.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        }
    }
    m_functions = GDK_FUNC_MOVE;
    if (def.resizable) m_functions |= GDK_FUNC_RESIZE;
    if (def.minimizable) m_functions |= GDK_FUNC_MINIMIZE;
    if (def.maximizable && def.resizable) m_functions |= GDK_FUNC_MAXIMIZE;
    if (def.closable) m_functions |= GDK_FUNC_CLOSE;
}

// The toolkit centres the content, and a window manager then puts its frame's top-left corner
// where the content's was to go: a framed window ends up low and to the right by half its
// decorations. Once the frame is known, the window as the user sees it is centred instead.
void BrowserWindow::centre_frame() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (!gdk_window) return;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    if (frame.width == gdk_window_get_width(gdk_window) &&
        frame.height == gdk_window_get_height(gdk_window))
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(
        gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window), &area);
    // The frame's top-left corner is what a move places.
    gtk_window_move(GTK_WINDOW(m_window.get()), area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
}

// The window manager's controls for minimise, maximise and close follow the definition.
void BrowserWindow::apply_window_functions(GtkWidget* widget) {
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
        gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(m_functions));
    }
}

void BrowserWindow::remember_restored_size() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window.get());
    if (!gdk_window || !gtk_widget_get_mapped(m_window.get())) return;
    constexpr int kNotRestored = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                 GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_ICONIFIED;
    if (gdk_window_get_state(gdk_window) & kNotRestored) return;
    page_size(m_restored_width, m_restored_height);
}

// The menu bar is the application window's own child, beside the web view, made when the window
// is realised: its height is the one it was given once it is there, and before that the one a
// menu bar of the application's menu asks for.
int BrowserWindow::menu_bar_height() const {
    if (!GTK_IS_APPLICATION_WINDOW(m_window.get()) ||
        !gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(m_window.get())))
        return 0;
    GtkWidget* menu_bar = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(m_window.get()),
        +[](GtkWidget* child, gpointer found) {
            if (GTK_IS_MENU_BAR(child)) *static_cast<GtkWidget**>(found) = child;
        },
        &menu_bar);
    if (menu_bar && gtk_widget_get_realized(menu_bar))
        return gtk_widget_get_visible(menu_bar) ? gtk_widget_get_allocated_height(menu_bar) : 0;
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(m_window.get()));
    GMenuModel* model = application ? gtk_application_get_menubar(application) : nullptr;
    gboolean desktop_shows_it = FALSE;
    g_object_get(gtk_widget_get_settings(m_window.get()), "gtk-shell-shows-menubar",
                 &desktop_shows_it, nullptr);
    if (!model || desktop_shows_it) return 0;
    auto measured = GObjectPtr<GtkWidget>::adopt(
        GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new_from_model(model))));
    // Measured as it would be shown: a hidden widget asks for no room.
    gtk_widget_show(measured.get());
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(measured.get(), &minimum, &natural);
    gtk_widget_destroy(measured.get());
    return natural;
}

void BrowserWindow::page_size(int& width, int& height) const {
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
    height = std::max(height - menu_bar_height(), 0);
}

}  // namespace quillmark::shell::gtk
