#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/caret/caret_rest.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

// Stops the caret of the focused web view blinking once the user has paused for the desktop's
// gtk-cursor-blink-timeout, as GTK's own text fields do, and lets it blink again on the next key
// or click (see shell/caret/caret_rest.hpp for why and how). The windows tell it of every key,
// click, touch and change of focus (heard_input); it changes nothing of the toolkit's but the blink
// time in `settings`, and gives that back when it goes.
//
// Near the end of each pause the page is asked, in a script world of the shell's own, whether
// its caret can be seen at all. One whose colour is transparent (an editor that draws a cursor of
// its own) is held as it is, on any display, and asked about again after each pause; one that has
// come into sight meanwhile (the focus moved) gets its blink back. (One that the page colours
// again where it was stays as it was held until the next key or click: the engine starts a blink
// again only when the selection moves.) Any other caret is looked for in the web view's own
// drawing for a few blinks around the end of the pause, and one it cannot see clearly (another
// animation on the page, a view that is not drawn) keeps blinking.
//
// What it does is one step at a time (Step), and the blink it holds is one of Hold's.
class RestingCaret {
  public:
    explicit RestingCaret(GtkSettings* settings);
    ~RestingCaret();
    RestingCaret(const RestingCaret&) = delete;
    RestingCaret& operator=(const RestingCaret&) = delete;

    // A key, click or touch in a window of the application, or a change of its focus, before
    // the toolkit hands it on: the caret blinks again, and a new pause starts.
    void heard_input();

  private:
    enum class Step {
        Off,       // the desktop's carets never stop: nothing until the next input
        Pausing,   // a pause runs; a timer wakes a little before its end
        Asking,    // the page is asked whether its caret can be seen
        Looking,   // the view's drawing is read for the caret, to hold it when shown
        Checking,  // held shown; read once more after the change it would have made
        Resting,   // held shown and seen to stay so: nothing until the next input
    };
    enum class Hold {
        None,    // the desktop's blink time
        Shown,   // held with the caret shown
        Unseen,  // held for a caret that cannot be seen, in whatever state it was
    };

    void go_to(Step step);
    gint64 half_blink() const;
    void pause_for(gint64 pause);
    void wake_to_look();
    void pause_may_have_ended();
    void ask_whether_seen(GtkWidget* view);
    void answered(GtkWidget* view, bool unseen);
    void look_at(GtkWidget* view);
    void look_again_later();
    void look();
    void look_while_checking(const Picture& picture);
    void look_while_looking(Picture picture, gint64 time);
    void hold(Hold hold);
    void let_blink();
    void stop_asking();
    void stop_looking();

    GObjectPtr<GtkSettings> m_settings;
    Step m_step = Step::Off;
    Hold m_hold = Hold::None;
    // Times are monotonic, in µs.
    gint64 m_pause = 0;      // the desktop's, after which a caret stops; 0: never
    gint64 m_pause_end = 0;  // when the caret is to stop next
    gint64 m_look_at = 0;    // when to start looking for it, a little before
    int m_looks_failed = 0;
    glib::SourceId m_pause_source;
    gint64 m_pause_source_at = 0;
    GObjectPtr<GCancellable> m_asking;  // while Asking
    // While Looking and Checking: the web view looked at, when to give up, and the last
    // picture taken.
    glib::SourceId m_look_source;
    GObjectPtr<GtkWidget> m_view;
    gint64 m_look_deadline = 0;
    gint64 m_check_at = 0;  // when Checking: when to read the view once more
    gint64 m_half_blink = 0;
    gint64 m_next_whole_look = 0;
    int m_whole_looks = 0;            // readings of the whole view so far
    std::optional<PixelRect> m_part;  // once the caret is found: the part of the view read
    PixelRect m_caret_in_part;        // and the caret within it (device pixels)
    std::optional<Picture> m_last_picture;
    std::optional<Picture> m_shown;  // the part, with the caret shown
};

}  // namespace quillmark::shell::gtk
