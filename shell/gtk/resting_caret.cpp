#include "shell/gtk/resting_caret.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "shell/gtk/guard.hpp"

namespace quillmark::shell::gtk {
namespace {

constexpr gint64 kMicrosecondsPerMillisecond = 1000;
// How often the screen is looked at while a caret is sought: well within half a blink.
constexpr guint kLookEveryMs = 100;
// A blink that lasts for good: the engine's next change of the caret comes after this many
// milliseconds of blink time (the largest the toolkit's setting takes).
constexpr int kBlinkTimeHeld = G_MAXINT;
// A desktop that sets a longer pause than a day means its carets never stop.
constexpr int kLongestPauseSeconds = 24 * 3600;
// Failed looks wait for twice the pause, four times... up to this many doublings.
constexpr int kMostLooksFailed = 5;

gint64 now() {
    return g_get_monotonic_time();
}

GtkWidget* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// The web view of the window that has the keyboard: the only caret that blinks.
GtkWidget* focused_web_view() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* window = windows; window && !found; window = window->next) {
        if (gtk_window_is_active(GTK_WINDOW(window->data)))
            found = find_web_view(GTK_WIDGET(window->data));
    }
    g_list_free(windows);
    return found;
}

// What `view` shows on the screen now, in device pixels; nothing when it is not on screen or
// the display cannot be read (a Wayland compositor keeps its windows' pixels to itself).
std::optional<Picture> picture_of(GtkWidget* view) {
    if (!gtk_widget_get_mapped(view)) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window) return std::nullopt;
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    int x = 0, y = 0;
    if (!gtk_widget_get_has_window(view)) {
        x = allocation.x;
        y = allocation.y;
    }
    if (allocation.width <= 0 || allocation.height <= 0) return std::nullopt;
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(window, x, y, allocation.width, allocation.height));
    if (!pixbuf) return std::nullopt;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf.get());
    Picture picture{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()), {}};
    if (channels < 3) return std::nullopt;
    picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
    for (int row = 0; row < picture.height; ++row) {
        const guchar* pixel = data + static_cast<size_t>(row) * stride;
        for (int column = 0; column < picture.width; ++column, pixel += channels)
            picture.pixels.push_back(std::uint32_t(pixel[0]) << 16 | std::uint32_t(pixel[1]) << 8 |
                                     pixel[2]);
    }
    return picture;
}

}  // namespace

RestingCaret::RestingCaret(GtkSettings* settings)
    : m_settings(GObjectPtr<GtkSettings>::borrow(settings)) {
    gdk_event_handler_set(&RestingCaret::handle_event, this, nullptr);
}

RestingCaret::~RestingCaret() {
    // GTK's own handler, as gtk_init installed it.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
    if (m_pause_source) g_source_remove(m_pause_source);
    stop_looking();
    let_blink();
}

void RestingCaret::handle_event(GdkEvent* event, gpointer self) {
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
        case GDK_FOCUS_CHANGE:
            guarded("a key or click", [&] { static_cast<RestingCaret*>(self)->heard_input(); });
            break;
        default:
            break;
    }
    gtk_main_do_event(event);
}

void RestingCaret::heard_input() {
    // Given back before the toolkit hands the key on, so that the caret it moves starts
    // blinking again.
    stop_looking();
    let_blink();
    gboolean blinks = TRUE;
    int timeout_seconds = 0;
    g_object_get(m_settings.get(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout",
                 &timeout_seconds, nullptr);
    if (!blinks || timeout_seconds <= 0 || timeout_seconds > kLongestPauseSeconds) {
        m_pause = 0;
        return;
    }
    m_pause = gint64(timeout_seconds) * G_USEC_PER_SEC;
    m_looks_failed = 0;
    look_after(m_pause);
}

void RestingCaret::look_after(gint64 delay) {
    m_look_at = now() + delay;
    // A key within the pause only moves the time to look; the timer already set then finds
    // that time later than itself and waits on (see pause_may_have_ended). A timer set for
    // later than the new time, after looks that failed, is set again.
    if (m_pause_source && m_pause_source_at <= m_look_at) return;
    if (m_pause_source) g_source_remove(m_pause_source);
    m_pause_source_at = m_look_at;
    m_pause_source = g_timeout_add(
        static_cast<guint>(delay / kMicrosecondsPerMillisecond + 1),
        +[](gpointer self) -> gboolean {
            auto* me = static_cast<RestingCaret*>(self);
            me->m_pause_source = 0;
            guarded("the end of a pause", [&] { me->pause_may_have_ended(); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void RestingCaret::pause_may_have_ended() {
    if (now() < m_look_at) {
        look_after(m_look_at - now());
        return;
    }
    GtkWidget* view = focused_web_view();
    if (!view) {
        look_again_later();
        return;
    }
    int blink_ms = 1200;
    g_object_get(m_settings.get(), "gtk-cursor-blink-time", &blink_ms, nullptr);
    // The engine shows and hides the caret for half the blink time each. A few blinks are enough
    // to catch it shown; a caret not seen by then is not blinking.
    gint64 half_blink = gint64(blink_ms) / 2 * kMicrosecondsPerMillisecond;
    m_view = GObjectPtr<GtkWidget>::borrow(view);
    m_look_deadline = now() + 4 * half_blink + 300 * kMicrosecondsPerMillisecond;
    m_look_source = g_timeout_add(
        kLookEveryMs,
        +[](gpointer self) -> gboolean {
            auto* me = static_cast<RestingCaret*>(self);
            guarded(
                "looking at the caret", [&] { me->look(); }, [&] { me->stop_looking(); });
            return me->m_look_source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this);
}

void RestingCaret::look_again_later() {
    stop_looking();
    if (!m_pause) return;
    // No caret could be stopped this time (none blinking, or the page moving around it). One may
    // blink later without a key (a script can focus a text field), so it is looked for again,
    // less often each time.
    m_looks_failed = std::min(m_looks_failed + 1, kMostLooksFailed);
    look_after(m_pause << m_looks_failed);
}

void RestingCaret::look() {
    if (m_holding && now() < m_check_at) return;
    std::optional<Picture> picture = picture_of(m_view.get());
    if (!picture) {
        let_blink();
        look_again_later();
        return;
    }
    if (m_holding) {
        // The caret should still be shown: if the engine changed it after all, or the page
        // changed around it, the blinking is given back.
        bool still = m_caret && m_shown && m_caret->x + m_caret->width <= picture->width &&
                     m_caret->y + m_caret->height <= picture->height &&
                     crop(*picture, *m_caret).pixels == m_shown->pixels;
        if (still) {
            stop_looking();
        } else {
            let_blink();
            look_again_later();
        }
        return;
    }
    if (now() > m_look_deadline) {
        look_again_later();
        return;
    }
    std::optional<Picture> before = std::exchange(m_last_picture, picture);
    if (!before) return;
    std::optional<PixelRect> changed = changed_area(*before, *picture);
    if (!changed) return;
    if (!is_caret_sized(*changed, gtk_widget_get_scale_factor(m_view.get())) ||
        (m_caret && !(*changed == *m_caret))) {
        // Something else moves on the page.
        look_again_later();
        return;
    }
    m_caret = changed;
    switch (caret_shown(*before, *picture, *changed)) {
        case CaretShown::second:
            // Shown since at most one look ago, so for most of half a blink still: its next
            // change is made to come never.
            m_shown = crop(*picture, *changed);
            hold_still();
            return;
        case CaretShown::first:
            return;  // hidden now, shown again half a blink later
        case CaretShown::unclear:
            look_again_later();
            return;
    }
}

void RestingCaret::hold_still() {
    int blink_ms = 1200;
    g_object_get(m_settings.get(), "gtk-cursor-blink-time", &blink_ms, nullptr);
    m_holding = true;
    g_object_set(m_settings.get(), "gtk-cursor-blink-time", kBlinkTimeHeld, nullptr);
    // Looked at again once the change it would have made is well past.
    m_check_at = now() + (gint64(blink_ms) + 200) * kMicrosecondsPerMillisecond;
}

void RestingCaret::stop_looking() {
    if (m_look_source) g_source_remove(m_look_source);
    m_look_source = 0;
    m_view = {};
    m_last_picture.reset();
    m_caret.reset();
    m_shown.reset();
}

void RestingCaret::let_blink() {
    if (!m_holding) return;
    m_holding = false;
    gtk_settings_reset_property(m_settings.get(), "gtk-cursor-blink-time");
}

}  // namespace quillmark::shell::gtk
