#include "shell/caret/gtk/resting_caret.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GErrorPtr;
using glib::out;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

constexpr gint64 kMicrosecondsPerMillisecond = 1000;
// Reading the whole view costs tens of milliseconds, so it is read only until its caret is found,
// a little over half a blink apart (most often one change of the caret between two readings),
// and then only the part around the caret, often: the caret is held when it has just been shown
// and has most of its half blink still to go.
constexpr gint64 kWholeLookLaterMs = 50;
constexpr guint kLookEveryMs = 50;
// A blinking caret changes between two whole readings, a little over half a blink apart, all but
// rarely (when it changes twice, at the very start and end of the gap): a view that stays the
// same over this many is not blinking.
constexpr int kMostWholeLooks = 4;
// A blink that lasts for good: the engine's next change of the caret comes after this many
// milliseconds of blink time (the largest the toolkit's setting takes).
constexpr int kBlinkTimeHeld = G_MAXINT;
// A desktop that sets a longer pause than a day means its carets never stop.
constexpr int kLongestPauseSeconds = 24 * 3600;
// Failed looks wait for twice the pause, four times... up to this many doublings.
constexpr int kMostLooksFailed = 5;
// The desktop's blink time when its settings give none.
constexpr int kDefaultBlinkTimeMs = 1200;

// Looking starts this long before the pause ends, so that the caret is found by then and rests
// at the end of the pause, as in the desktop's own fields, and the looking is over by then: about
// three half blinks, enough for two readings of the whole view with a change of the caret
// between them. Never sooner than halfway through a short pause: a key's glyph must be drawn
// before the view is read.
gint64 look_ahead(gint64 pause, gint64 half_blink) {
    return std::min(3 * half_blink + 100 * kMicrosecondsPerMillisecond, pause / 2);
}

gint64 now() {
    return g_get_monotonic_time();
}

GtkWidget* find_web_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    glib::GListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
    for (GList* child = children.get(); child && !found; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    return found;
}

// The web view of the window that has the keyboard: the only caret that blinks.
GtkWidget* focused_web_view() {
    GtkWidget* found = nullptr;
    glib::GListPtr windows(gtk_window_list_toplevels());
    for (GList* window = windows.get(); window && !found; window = window->next) {
        if (gtk_window_is_active(GTK_WINDOW(window->data)))
            found = find_web_view(GTK_WIDGET(window->data));
    }
    return found;
}

// A caret blinks only where the selection is in something editable, which the engine tells
// without a look at the screen: it offers to paste there and nowhere else.
bool may_have_caret(GtkWidget* view) {
    return webkit_editor_state_is_paste_available(
        webkit_web_view_get_editor_state(WEBKIT_WEB_VIEW(view)));
}

// Asked of the page in a script world of the shell's own, which its scripts cannot change:
// whether the caret where the selection is has a transparent colour, as editors that draw a
// cursor of their own give it. A caret in a frame is not judged here (the frame's document is
// not this one's), and counts as one that may be seen.
constexpr const char* kCaretWorld = "quillmark-caret";
constexpr const char* kCaretUnseenScript = R"((() => {
  let element = document.activeElement;
  while (element && element.shadowRoot && element.shadowRoot.activeElement)
    element = element.shadowRoot.activeElement;
  if (!element || element.tagName === 'IFRAME' || element.tagName === 'FRAME') return false;
  if (element.tagName !== 'INPUT' && element.tagName !== 'TEXTAREA') {
    const node = document.getSelection() && document.getSelection().focusNode;
    element = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
    if (!element) return false;
  }
  const colour = getComputedStyle(element).caretColor;
  // No alpha at all: rgba(r, g, b, 0) or color(space r g b / 0).
  return colour === 'transparent' || /^rgba\(.*,\s*0(\.0*)?\)$/.test(colour) ||
    /\/\s*0(\.0*)?\)$/.test(colour);
})())";

// What `view` draws now, all of it or `part` (in the view's coordinates), in device pixels:
// its own drawing, made into a picture of ours, on any display; nothing when it is not on
// screen.
std::optional<Picture> picture_of(GtkWidget* view, const std::optional<PixelRect>& part) {
    if (!gtk_widget_get_mapped(view)) return std::nullopt;
    // A view may only draw once it has its size: a resize the toolkit has not carried out yet
    // (it would at the next frame) is carried out now.
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(view); GTK_IS_CONTAINER(toplevel))
        gtk_container_check_resize(GTK_CONTAINER(toplevel));
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    PixelRect area{0, 0, allocation.width, allocation.height};
    if (part) area = *part;
    if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.width > allocation.width || area.y + area.height > allocation.height)
        return std::nullopt;
    const int scale = std::max(gtk_widget_get_scale_factor(view), 1);
    const int width = area.width * scale, height = area.height * scale;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto destroy = [](cairo_surface_t* owned) { cairo_surface_destroy(owned); };
    std::unique_ptr<cairo_surface_t, decltype(destroy)> owned(surface, destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -area.x, -area.y);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Picture picture{width, height, {}};
    picture.pixels.resize(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < height; ++row) {
        std::uint32_t* out = picture.pixels.data() + static_cast<size_t>(row) * width;
        std::memcpy(out, data + static_cast<size_t>(row) * stride, static_cast<size_t>(width) * 4);
        for (int column = 0; column < width; ++column) out[column] &= 0xffffff;
    }
    return picture;
}

}  // namespace

RestingCaret::RestingCaret(GtkSettings* settings)
    : m_settings(GObjectPtr<GtkSettings>::borrow(settings)) {}

RestingCaret::~RestingCaret() {
    m_pause_source.remove();
    stop_asking();
    stop_looking();
    let_blink();
}

void RestingCaret::go_to(Step step) {
    if (step != Step::Asking) stop_asking();
    if (step != Step::Looking && step != Step::Checking) stop_looking();
    m_step = step;
}

void RestingCaret::stop_asking() {
    if (m_asking) g_cancellable_cancel(m_asking.get());
    m_asking = {};
}

void RestingCaret::heard_input() {
    // Given back before the toolkit hands the key on, so that the caret it moves starts
    // blinking again.
    let_blink();
    gboolean blinks = TRUE;
    int timeout_seconds = 0;
    g_object_get(m_settings.get(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout",
                 &timeout_seconds, nullptr);
    if (!blinks || timeout_seconds <= 0 || timeout_seconds > kLongestPauseSeconds) {
        m_pause = 0;
        go_to(Step::Off);
        return;
    }
    m_pause = gint64(timeout_seconds) * G_USEC_PER_SEC;
    m_looks_failed = 0;
    pause_for(m_pause);
}

gint64 RestingCaret::half_blink() const {
    int blink_ms = kDefaultBlinkTimeMs;
    g_object_get(m_settings.get(), "gtk-cursor-blink-time", &blink_ms, nullptr);
    // The engine shows and hides the caret for half the blink time each.
    return gint64(std::max(blink_ms, 2)) / 2 * kMicrosecondsPerMillisecond;
}

void RestingCaret::pause_for(gint64 pause) {
    go_to(Step::Pausing);
    m_pause_end = now() + pause;
    m_look_at = m_pause_end - look_ahead(pause, half_blink());
    wake_to_look();
}

void RestingCaret::wake_to_look() {
    const gint64 delay = std::max<gint64>(m_look_at - now(), 0);
    // A key within the pause only moves the time to look; the timer already set then finds
    // that time later than itself and waits on (see pause_may_have_ended). A timer set for
    // later than the new time, after looks that failed, is set again.
    if (m_pause_source && m_pause_source_at <= m_look_at) return;
    m_pause_source.remove();
    m_pause_source_at = m_look_at;
    m_pause_source = glib::SourceId(g_timeout_add(
        static_cast<guint>(delay / kMicrosecondsPerMillisecond + 1),
        +[](gpointer self) -> gboolean {
            auto* me = static_cast<RestingCaret*>(self);
            me->m_pause_source.forget();
            guarded("the end of a pause", [&] { me->pause_may_have_ended(); });
            return G_SOURCE_REMOVE;
        },
        this));
}

void RestingCaret::pause_may_have_ended() {
    if (m_step != Step::Pausing) return;
    if (now() < m_look_at) {
        wake_to_look();
        return;
    }
    GtkWidget* view = focused_web_view();
    if (!view || !may_have_caret(view)) {
        look_again_later();
        return;
    }
    ask_whether_seen(view);
}

void RestingCaret::ask_whether_seen(GtkWidget* view) {
    go_to(Step::Asking);
    m_asking = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), kCaretUnseenScript, -1, kCaretWorld, nullptr, m_asking.get(),
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GErrorPtr error;
            auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, out(error)));
            // Cancelled: a key came meanwhile, or the rest is gone.
            if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            auto* me = static_cast<RestingCaret*>(self);
            const bool unseen =
                value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
            guarded("judging the caret", [&] { me->answered(GTK_WIDGET(source), unseen); });
        },
        this);
}

void RestingCaret::answered(GtkWidget* view, bool unseen) {
    m_asking = {};
    if (m_step != Step::Asking) return;
    if (focused_web_view() != view || !may_have_caret(view)) {
        look_again_later();
        return;
    }
    if (unseen) {
        // Nothing of it shows, in whatever state it is: it is held as it is, with no look at
        // its drawing, and asked about again after another pause, as the page may show it.
        if (m_hold == Hold::None) hold(Hold::Unseen);
        pause_for(m_pause);
        return;
    }
    // A caret held unseen that has become visible blinks again before it is looked for.
    if (m_hold == Hold::Unseen) let_blink();
    look_at(view);
}

void RestingCaret::look_at(GtkWidget* view) {
    stop_looking();
    go_to(Step::Looking);
    m_half_blink = half_blink();
    m_view = GObjectPtr<GtkWidget>::borrow(view);
    // A few blinks after the pause's end are enough to catch the caret shown; a caret not seen
    // by then is not blinking.
    m_look_deadline =
        std::max(now(), m_pause_end) + 5 * m_half_blink + 300 * kMicrosecondsPerMillisecond;
    m_look_source = glib::SourceId(g_timeout_add(
        kLookEveryMs,
        +[](gpointer self) -> gboolean {
            auto* me = static_cast<RestingCaret*>(self);
            guarded(
                "looking at the caret", [&] { me->look(); }, [&] { me->look_again_later(); });
            return me->m_look_source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        this));
}

void RestingCaret::look_again_later() {
    if (!m_pause) {
        go_to(Step::Off);
        return;
    }
    // No caret could be stopped this time (none blinking, or the page moving around it). One may
    // blink later without a key (a script can focus a text field), so it is looked for again,
    // less often each time.
    m_looks_failed = std::min(m_looks_failed + 1, kMostLooksFailed);
    pause_for(m_pause << m_looks_failed);
}

void RestingCaret::look() {
    const gint64 time = now();
    if (m_step == Step::Checking && time < m_check_at) return;
    // The whole view is read until the caret is found, then only the part around it.
    if (m_step == Step::Looking && !m_part && time < m_next_whole_look) return;
    if (m_step == Step::Looking && !m_part) {
        m_next_whole_look = time + m_half_blink + kWholeLookLaterMs * kMicrosecondsPerMillisecond;
        ++m_whole_looks;
    }
    std::optional<Picture> picture = picture_of(m_view.get(), m_part);
    if (!picture) {
        let_blink();
        look_again_later();
        return;
    }
    if (m_step == Step::Checking) {
        look_while_checking(*picture);
    } else {
        look_while_looking(std::move(*picture), time);
    }
}

void RestingCaret::look_while_checking(const Picture& picture) {
    // The caret should still be shown: if the engine changed it after all, or the page changed
    // around it, the blinking is given back.
    if (picture.pixels == m_shown->pixels) {
        go_to(Step::Resting);
    } else {
        let_blink();
        look_again_later();
    }
}

void RestingCaret::look_while_looking(Picture picture, gint64 time) {
    if (time > m_look_deadline) {
        look_again_later();
        return;
    }
    std::optional<Picture> before = std::exchange(m_last_picture, picture);
    if (!before) return;
    std::optional<PixelRect> changed = changed_area(*before, picture);
    if (!changed) {
        if (!m_part && m_whole_looks >= kMostWholeLooks) look_again_later();
        return;
    }
    const int scale = std::max(gtk_widget_get_scale_factor(m_view.get()), 1);
    if (m_part ? !(*changed == m_caret_in_part) : !is_caret_sized(*changed, scale)) {
        // Something else moves on the page.
        look_again_later();
        return;
    }
    CaretShown shown = caret_shown(*before, picture, *changed);
    if (shown == CaretShown::unclear) {
        look_again_later();
        return;
    }
    const bool just_found = !m_part;
    if (just_found) {
        PixelRect around = surroundings(*changed, picture.width, picture.height);
        m_part = in_view_units(around, scale, picture.width / scale, picture.height / scale);
        m_caret_in_part = {changed->x - m_part->x * scale, changed->y - m_part->y * scale,
                           changed->width, changed->height};
        picture = crop(picture, {m_part->x * scale, m_part->y * scale, m_part->width * scale,
                                 m_part->height * scale});
        m_last_picture = picture;
    }
    if (shown == CaretShown::second && !just_found && time >= m_pause_end) {
        // Shown since at most one look ago, so for most of half a blink still: its next change
        // is made to come never. Before the pause's end it blinks on, watched.
        m_shown = std::move(picture);
        hold(Hold::Shown);
        go_to(Step::Checking);
        // Looked at again once the change it would have made is well past.
        m_check_at = now() + 2 * m_half_blink + 200 * kMicrosecondsPerMillisecond;
    }
    // Otherwise hidden now, and shown again half a blink later; or found by reading the whole
    // view, too far apart to tell how long it has been shown.
}

void RestingCaret::hold(Hold hold) {
    m_hold = hold;
    g_object_set(m_settings.get(), "gtk-cursor-blink-time", kBlinkTimeHeld, nullptr);
}

void RestingCaret::stop_looking() {
    m_look_source.remove();
    m_view = {};
    m_next_whole_look = 0;
    m_whole_looks = 0;
    m_part.reset();
    m_last_picture.reset();
    m_shown.reset();
}

void RestingCaret::let_blink() {
    if (m_hold == Hold::None) return;
    m_hold = Hold::None;
    gtk_settings_reset_property(m_settings.get(), "gtk-cursor-blink-time");
}

}  // namespace quillmark::shell::gtk
