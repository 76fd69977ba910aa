#include "shell/gtk/about_dialog.hpp"

#include <algorithm>
#include <vector>

#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::guarded;

using glib::GBytesPtr;

AboutDialog::~AboutDialog() {
    if (m_dialog) gtk_widget_destroy(m_dialog);
}

namespace {

GObjectPtr<GdkPixbuf> pixbuf_of(std::vector<uint8_t> pixels, int side) {
    auto* owned = new std::vector<uint8_t>(std::move(pixels));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4));
}

}  // namespace

// The logo at the size of a dialog's icon: the icon's drawing made at that size times the
// scale factor, sharp on any display; an icon that is only pixels is scaled to it.
void AboutDialog::set_logo() {
    if (!m_dialog) return;
    constexpr int kLogoSize = 64;
    auto* about = GTK_ABOUT_DIALOG(m_dialog);
    const config::RgbaImage& icon = m_facts.icon;
    if (m_facts.draw_icon) {
        int scale = std::max(1, gtk_widget_get_scale_factor(m_dialog));
        int side = kLogoSize * scale;
        auto logo = pixbuf_of(m_facts.draw_icon(static_cast<uint32_t>(side)), side);
        gtk_about_dialog_set_logo(about, logo.get());
        if (scale == 1) return;
        // A pixbuf is shown one pixel for one logical pixel; a surface that carries the scale
        // is shown at its logical size with every pixel of the drawing.
        auto* image = gtk_widget_get_template_child(m_dialog, GTK_TYPE_ABOUT_DIALOG, "logo_image");
        if (!image || !GTK_IS_IMAGE(image)) return;
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(
            logo.get(), scale, gtk_widget_get_window(m_dialog));
        gtk_image_set_from_surface(GTK_IMAGE(image), surface);
        cairo_surface_destroy(surface);
    } else if (icon.width && icon.height) {
        GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
        auto logo = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(pixbuf.get(), kLogoSize, kLogoSize, GDK_INTERP_BILINEAR));
        gtk_about_dialog_set_logo(about, logo.get());
    }
}

void AboutDialog::show(GtkApplication* application, const AboutFacts& facts) {
    if (!m_dialog) {
        m_dialog = gtk_about_dialog_new();
        g_object_add_weak_pointer(G_OBJECT(m_dialog), reinterpret_cast<gpointer*>(&m_dialog));
        // Its close button and Escape put it away; it comes back as it was.
        g_signal_connect(m_dialog, "response", G_CALLBACK(gtk_widget_hide), nullptr);
        g_signal_connect(m_dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
        // The application's shortcuts (Quit, Hide) reach it; it is none of the shell's windows.
        gtk_window_set_application(GTK_WINDOW(m_dialog), application);
        // Moved to a monitor of another scale, it draws its logo again for that one.
        g_signal_connect_swapped(m_dialog, "notify::scale-factor",
                                 G_CALLBACK(+[](AboutDialog* self) {
                                     guarded("the About dialog's scale", [&] { self->set_logo(); });
                                 }),
                                 this);
    }
    auto* about = GTK_ABOUT_DIALOG(m_dialog);
    gtk_about_dialog_set_program_name(about, facts.name.c_str());
    gtk_about_dialog_set_version(about, facts.version.c_str());
    gtk_about_dialog_set_copyright(about, facts.copyright ? facts.copyright->c_str() : nullptr);
    std::vector<const char*> authors;
    for (const auto& author : facts.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about, facts.authors.empty() ? nullptr : authors.data());
    m_facts = facts;
    set_logo();
    GtkWindow* parent = nullptr;
    for (GList* item = gtk_application_get_windows(application); item; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (GTK_IS_APPLICATION_WINDOW(window) && gtk_widget_get_visible(window)) {
            parent = GTK_WINDOW(window);
            break;
        }
    }
    gtk_window_set_transient_for(GTK_WINDOW(m_dialog), parent);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

}  // namespace quillmark::shell::gtk
