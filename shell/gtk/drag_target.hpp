#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/backend.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

using toolkit::SignalConnection;

// Takes every drag onto a web view away from the engine and reports it to the window's
// delegate: enter once the dragged file names are known, over on every later movement, then
// drop or leave. The drag is offered the copy operation, and a drop is accepted.
class DragTarget {
  public:
    DragTarget(GtkWidget* web_view, WindowDelegate& delegate);
    ~DragTarget();
    DragTarget(const DragTarget&) = delete;
    DragTarget& operator=(const DragTarget&) = delete;

  private:
    void motion(GdkDragContext* context, int x, int y, guint time);
    void drop(GdkDragContext* context, int x, int y, guint time);
    void leave();
    void data_received(GdkDragContext* context, GtkSelectionData* data);
    void begin(GdkDragContext* context, guint time);
    void enter();
    void finish_drop();
    void report_leave();
    struct Point {
        int x = 0, y = 0;
    };
    void report(DragEvent::Kind kind, Point at);
    void reset();
    void connect(const char* signal, GCallback callback);

    GtkWidget* m_web_view;
    WindowDelegate& m_delegate;
    std::vector<SignalConnection> m_signals;

    // The drag under way, from its first motion until its drop or leave has been reported.
    GObjectPtr<GdkDragContext> m_context;
    bool m_entered = false;  // enter reported
    bool m_dropped = false;  // dropped before enter could be reported
    bool m_left = false;     // left before enter could be reported
    guint32 m_drop_time = 0;
    std::vector<std::string> m_paths;
    Point m_entered_at;  // where the drag came in
    Point m_at;          // where the pointer is now
    // Where the pointer went while the file names were on their way, each reported once they
    // are here; the newest kMostMovesKept of them, should the drag's source be slow to answer.
    std::deque<Point> m_moves;
    static constexpr size_t kMostMovesKept = 1024;
    glib::SourceId m_leave_source;
};

}  // namespace quillmark::shell::gtk
