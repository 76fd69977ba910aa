/*
 * Shows what became of a download in an info bar and carries out its two buttons away from the
 * main loop. An outcome arrives through saved or failed, which set m_path and let say fill the
 * bar; a button press reaches respond, which copies what it needs and passes two functions to
 * in_background. The first runs on a worker thread and touches no widget, the second runs back in
 * the main loop with its result. Because that may come after the notice is destroyed, the second
 * reaches it only through m_self.
 */
#include "shell/downloads/gtk/download_notice.hpp"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "shell/downloads/saved_file.hpp"
#include "shell/glib/owned.hpp"
#include "shell/toolkit/gobject_ptr.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

// Positive, so that neither can equal one of GTK's own response codes, which are negative:
// GTK_RESPONSE_CLOSE arrives at the same handler.
enum Response { kShowInFolder = 1, kOpen = 2 };

// The file manager and the default application are asked through the session bus and by
// starting a program: the window never waits for them. GLib's pool of worker threads runs the
// calls, a few at a time however often the buttons are pressed.
struct Background {
    // Runs on a worker thread, so it must own what it captures; an empty result means success, a
    // text says why it failed.
    std::function<std::optional<std::string>()> work;
    std::function<void(const std::optional<std::string>&)> done;
    // Written by the worker before the task returns and read by done only afterwards, so it needs
    // no lock.
    std::optional<std::string> result;
};

// The running task keeps its own reference, so dropping the local one on return does not end it.
// The Background belongs to the task and is deleted with it, after done has run.
void in_background(std::function<std::optional<std::string>()> work,
                   std::function<void(const std::optional<std::string>&)> done) {
    auto task = GObjectPtr<GTask>::adopt(g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<Background*>(g_task_get_task_data(G_TASK(result)));
            guarded("a download's file handed on", [&] { job->done(job->result); });
        },
        nullptr));
    g_task_set_task_data(
        task.get(), new Background{std::move(work), std::move(done), std::nullopt},
        +[](gpointer data) { delete static_cast<Background*>(data); });
    g_task_run_in_thread(
        task.get(), +[](GTask* running, gpointer, gpointer data, GCancellable*) {
            auto* job = static_cast<Background*>(data);
            guarded(
                "a download's file handed on", [&] { job->result = job->work(); },
                [&] { job->result = std::string("an unexpected failure"); });
            // The callback comes only once the task has returned a value, so this is reached after
            // a failure too. The TRUE itself is read by nobody: the outcome is in job->result.
            g_task_return_boolean(running, TRUE);
        });
}

// The views need not end in a null character, which GLib's C strings must, hence the copies.
bool content_is_a(std::string_view type, std::string_view kind) {
    return g_content_type_is_a(std::string(type).c_str(), std::string(kind).c_str());
}

// What the file is, by its name and by its first bytes: either may say it is a program.
bool opens_safely(const std::string& path) {
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    // A symbolic link is described as itself here, not as the file it points to.
    auto info = GObjectPtr<GFileInfo>::adopt(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                          G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
    const char* by_name = info ? g_file_info_get_content_type(info.get()) : nullptr;
    if (!by_name || !downloads::may_open(by_name, content_is_a)) return false;
    auto stream = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, nullptr));
    if (!stream) return false;
    char head[4096];
    // How much of the buffer was filled: 4096 for a longer file, 120 for one of 120 bytes, 0 for
    // an empty one. Only that much may be looked at below.
    gsize read = 0;
    if (!g_input_stream_read_all(G_INPUT_STREAM(stream.get()), head, sizeof head, &read, nullptr,
                                 nullptr))
        return false;
    // No file name is passed, so the guess rests on the bytes alone and is independent of the
    // check above.
    GCharPtr by_content(
        g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head), read, nullptr));
    return by_content && downloads::may_open(by_content.get(), content_is_a);
}

GtkWidget* add_button(GtkInfoBar* bar, const char* label, int response) {
    GtkWidget* button = gtk_info_bar_add_button(bar, label, response);
    // A click on it leaves the keyboard where it was: in the page.
    gtk_widget_set_focus_on_click(button, FALSE);
    return button;
}

}  // namespace

DownloadNotice::DownloadNotice(GtkBox* box, std::shared_ptr<PlatformServices> services)
    : m_services(std::move(services)), m_self(std::make_shared<DownloadNotice*>(this)) {
    m_bar = gtk_info_bar_new();
    gtk_widget_set_name(m_bar, kWidgetName);
    GtkInfoBar* bar = GTK_INFO_BAR(m_bar);
    gtk_info_bar_set_show_close_button(bar, TRUE);
    m_label = gtk_label_new(nullptr);
    gtk_label_set_ellipsize(GTK_LABEL(m_label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    // Shown by itself, because a show-all on the window skips the bar and everything inside it.
    gtk_widget_show(m_label);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), m_label);
    m_show = add_button(bar, "Show in _Folder", kShowInFolder);
    m_open = add_button(bar, "_Open", kOpen);
    g_signal_connect(m_bar, "response", G_CALLBACK(+[](GtkInfoBar*, int response, gpointer self) {
                         guarded("a download notice's button",
                                 [&] { static_cast<DownloadNotice*>(self)->respond(response); });
                     }),
                     this);
    // The window shows all its widgets at once; this one only when it has something to say.
    gtk_widget_set_no_show_all(m_bar, TRUE);
    gtk_box_pack_start(box, m_bar, FALSE, FALSE, 0);
    // Packing puts the bar after the children already there; this moves it to the top.
    gtk_box_reorder_child(box, m_bar, 0);
}

// The pointer is cleared first, so a background result sees that the notice has gone. The handler,
// which holds a bare this, is disconnected before the bar is destroyed together with its label and
// buttons.
DownloadNotice::~DownloadNotice() {
    *m_self = nullptr;
    g_signal_handlers_disconnect_by_data(m_bar, this);
    gtk_widget_destroy(m_bar);
}

void DownloadNotice::say(GtkMessageType type, const std::string& text, bool with_file) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_bar), type);
    gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    // The label shortens a long text in the middle; the tooltip still gives it whole.
    gtk_widget_set_tooltip_text(m_label, text.c_str());
    gtk_widget_set_visible(m_show, with_file);
    gtk_widget_set_visible(m_open, with_file);
    gtk_widget_show(m_bar);
}

void DownloadNotice::saved(const std::string& path, const std::string& text) {
    m_path = path;
    say(GTK_MESSAGE_INFO, text, true);
}

void DownloadNotice::failed(const std::string& text) {
    // Without a path, respond has no file to act on.
    m_path.clear();
    say(GTK_MESSAGE_ERROR, text, false);
}

void DownloadNotice::respond(int response) {
    if (response == GTK_RESPONSE_CLOSE) {
        // Only hidden: the next outcome shows the same bar again.
        gtk_widget_hide(m_bar);
        return;
    }
    if (m_path.empty() || !m_services) return;
    // Copied, since another download may replace m_path while the worker is still busy with this
    // one.
    std::string path = m_path;
    std::shared_ptr<PlatformServices> services = m_services;
    std::weak_ptr<DownloadNotice*> self = m_self;
    // A file name may hold bytes that are not UTF-8, which a label needs; this form is for showing
    // only, and path stays as it is for opening.
    GCharPtr name(g_filename_display_basename(path.c_str()));
    std::string shown = name ? name.get() : path;
    if (response == kShowInFolder) {
        in_background([services, path] { return services->reveal_items({path}); },
                      [](const std::optional<std::string>& failure) {
                          if (failure) log::debug("the folder was not shown: " + *failure);
                      });
    } else if (response == kOpen) {
        in_background(
            [services, path]() -> std::optional<std::string> {
                // Checked on the worker as well, since it reads from the disk. The refusal is
                // returned like any other failure and so ends up in the notice's text.
                if (!opens_safely(path))
                    return std::string("it is a program or a script, which is opened nowhere");
                return services->open_path(path, std::nullopt);
            },
            [self, shown](const std::optional<std::string>& failure) {
                auto notice = self.lock();
                if (!failure || !notice || !*notice) return;
                (*notice)->m_path.clear();
                (*notice)->say(GTK_MESSAGE_WARNING,
                               "Could not open \u201C" + shown + "\u201D: " + *failure, false);
            });
    }
}

}  // namespace quillmark::shell::gtk
