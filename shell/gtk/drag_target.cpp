#include "shell/gtk/drag_target.hpp"

#include <string_view>
#include <utility>

#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

GdkAtom uri_list_target() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers(GdkDragContext* context, GdkAtom target) {
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
        if (GDK_POINTER_TO_ATOM(item->data) == target) return true;
    }
    return false;
}

DragTarget* self_of(gpointer data) {
    return static_cast<DragTarget*>(data);
}

}  // namespace

DragTarget::DragTarget(GtkWidget* web_view, WindowDelegate& delegate)
    : m_web_view(web_view), m_delegate(delegate) {
    // The view becomes a drag destination of the shell's own, with none of the toolkit's
    // default behaviour. The engine's handlers are the class handlers of these signals and run
    // after connected ones: the handlers here end every emission, so the engine never sees a
    // drag, and neither does the page.
    gtk_drag_dest_set(web_view, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    connect("drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y,
                                          guint time, gpointer self) -> gboolean {
                guarded("a drag motion", [&] { self_of(self)->motion(context, x, y, time); });
                return TRUE;
            }));
    connect("drag-drop", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y,
                                        guint time, gpointer self) -> gboolean {
                guarded("a drop", [&] { self_of(self)->drop(context, x, y, time); });
                return TRUE;
            }));
    connect("drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
                g_signal_stop_emission_by_name(widget, "drag-leave");
                guarded("a drag leaving", [&] { self_of(self)->leave(); });
            }));
    connect("drag-data-received",
            G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint, gpointer self) {
                g_signal_stop_emission_by_name(widget, "drag-data-received");
                guarded("dragged data", [&] { self_of(self)->data_received(context, data); });
            }));
}

DragTarget::~DragTarget() {
    m_signals.clear();
    m_leave_source.remove();
}

void DragTarget::motion(GdkDragContext* context, int x, int y, guint time) {
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (m_leave_source) {
        // Back before the leave was reported: the pass that was reported is over.
        m_leave_source.remove();
        report_leave();
    }
    m_at = {x, y};
    if (m_context.get() != context) {
        // A drag that ended without a word from the toolkit is simply forgotten.
        reset();
        begin(context, time);
        return;
    }
    m_left = false;  // back before enter could be reported: the pass goes on
    if (m_entered) {
        report(DragEvent::Kind::Over, m_at);
    } else {
        if (m_moves.size() == kMostMovesKept) m_moves.pop_front();
        m_moves.push_back(m_at);
    }
}

void DragTarget::drop(GdkDragContext* context, int x, int y, guint time) {
    // The toolkit sends a leave right before every drop; that one is not reported.
    m_leave_source.remove();
    m_at = {x, y};
    if (m_context.get() != context) {
        reset();
        begin(context, time);
    }
    m_dropped = true;
    m_drop_time = time;
    if (m_entered) finish_drop();
}

void DragTarget::leave() {
    if (!m_context || m_leave_source) return;
    m_leave_source = glib::SourceId(g_idle_add(
        +[](gpointer self) -> gboolean {
            self_of(self)->m_leave_source.forget();
            guarded("a drag leaving", [&] { self_of(self)->report_leave(); });
            return G_SOURCE_REMOVE;
        },
        this));
}

void DragTarget::data_received(GdkDragContext* context, GtkSelectionData* data) {
    if (context != m_context.get() || m_entered) return;
    const guchar* bytes = gtk_selection_data_get_data(data);
    int length = gtk_selection_data_get_length(data);
    if (bytes && length > 0) {
        m_paths = paths_from_uri_list(
            std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    }
    enter();
}

// The file names travel as the drag's text/uri-list, which has to be asked of the drag's source;
// enter is reported once it has answered. A drag without one carries no files.
void DragTarget::begin(GdkDragContext* context, guint time) {
    m_context = GObjectPtr<GdkDragContext>::borrow(context);
    m_entered_at = m_at;
    if (offers(context, uri_list_target())) {
        gtk_drag_get_data(m_web_view, context, uri_list_target(), time);
    } else {
        enter();
    }
}

void DragTarget::enter() {
    m_entered = true;
    report(DragEvent::Kind::Enter, m_entered_at);
    // Then one over for each movement made while the names were on their way.
    for (Point moved : std::exchange(m_moves, {})) report(DragEvent::Kind::Over, moved);
    if (m_dropped) {
        finish_drop();
    } else if (m_left) {
        report(DragEvent::Kind::Leave, m_at);
        reset();
    }
}

void DragTarget::finish_drop() {
    report(DragEvent::Kind::Drop, m_at);
    gtk_drag_finish(m_context.get(), TRUE, FALSE, m_drop_time);
    reset();
}

void DragTarget::report_leave() {
    if (!m_context) return;
    if (!m_entered) {
        m_left = true;
        return;
    }
    report(DragEvent::Kind::Leave, m_at);
    reset();
}

void DragTarget::report(DragEvent::Kind kind, Point at) {
    DragEvent event{kind, {}, static_cast<double>(at.x), static_cast<double>(at.y)};
    if (kind == DragEvent::Kind::Enter || kind == DragEvent::Kind::Drop) event.paths = m_paths;
    m_delegate.drag(std::move(event));
}

void DragTarget::reset() {
    m_context = {};
    m_entered = m_dropped = m_left = false;
    m_drop_time = 0;
    m_paths.clear();
    m_moves.clear();
}

void DragTarget::connect(const char* signal, GCallback callback) {
    m_signals.emplace_back(m_web_view, g_signal_connect(m_web_view, signal, callback, this));
}

}  // namespace quillmark::shell::gtk
