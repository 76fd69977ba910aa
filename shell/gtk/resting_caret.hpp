#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/caret_rest.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

// Stops the caret of the focused web view blinking once the user has paused for the desktop's
// gtk-cursor-blink-timeout, as GTK's own text fields do, and lets it blink again on the next key
// or click (see shell/caret_rest.hpp for why and how). A caret whose colour is transparent (an
// editor that draws a cursor of its own) is held near the end of the pause as it is, since
// nothing of it shows, on any display; the page is asked again after each pause, and a caret
// that has come into sight meanwhile (the focus moved) gets its blink back. (One that the page
// colours again where it was stays as it was held until the next key or click: the engine starts
// a blink again only when the selection moves.) Any other caret is looked for on the screen for
// a few blinks around the end of each pause, and one it cannot see clearly (another animation on
// the page, a window covered, a display it cannot read) keeps blinking.
//
// Takes over GDK's event handler, to hear every key and click before the toolkit hands it on,
// for as long as it exists; one at a time.
class RestingCaret {
  public:
    explicit RestingCaret(GtkSettings* settings);
    ~RestingCaret();
    RestingCaret(const RestingCaret&) = delete;
    RestingCaret& operator=(const RestingCaret&) = delete;

  private:
    static void handle_event(GdkEvent* event, gpointer self);
    void heard_input();
    gint64 half_blink() const;
    void rest_after(gint64 pause);
    void wake_to_look();
    void pause_may_have_ended();
    void ask_whether_seen(GtkWidget* view);
    void answered(GtkWidget* view, bool unseen);
    void stop_asking();
    void look_at(GtkWidget* view);
    void look_again_later();
    void look();
    void stop_looking();
    void hold_still();
    void let_blink();

    GObjectPtr<GtkSettings> m_settings;
    // Times are monotonic, in µs.
    gint64 m_pause = 0;      // the desktop's, after which a caret stops; 0: never
    gint64 m_pause_end = 0;  // when the caret is to stop next
    gint64 m_look_at = 0;    // when to start looking for it, a little before
    int m_looks_failed = 0;
    guint m_pause_source = 0;
    gint64 m_pause_source_at = 0;
    guint m_look_source = 0;
    // While looking: the web view looked at, when to give up, and the last picture taken.
    GObjectPtr<GtkWidget> m_view;
    gint64 m_look_deadline = 0;
    gint64 m_check_at = 0;  // once held: when to see that the caret stayed shown
    gint64 m_half_blink = 0;
    gint64 m_next_whole_look = 0;
    int m_whole_looks = 0;            // readings of the whole view so far
    std::optional<PixelRect> m_part;  // once the caret is found: the part of the view read
    PixelRect m_caret_in_part;        // and the caret within it (device pixels)
    std::optional<Picture> m_last_picture;
    std::optional<Picture> m_shown;     // the part, with the caret shown
    bool m_holding = false;             // the blink time is ours, not the desktop's
    bool m_holding_unseen = false;      // held for a caret that cannot be seen
    GObjectPtr<GCancellable> m_asking;  // while the page is asked whether its caret shows
};

}  // namespace quillmark::shell::gtk
