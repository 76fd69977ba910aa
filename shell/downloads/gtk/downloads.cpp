#include "shell/downloads/gtk/downloads.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.hpp"
#include "bridge/scripts.hpp"
#include "shell/downloads/download_name.hpp"
#include "shell/downloads/saved_file.hpp"
#include "shell/glib/owned.hpp"
#include "shell/toolkit/compat.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GOwned;
using toolkit::guarded;
using toolkit::message_value;
using toolkit::MessageArgument;

namespace {

// The script world in which a window hears of its person's clicks, apart from the page's.
constexpr const char* kClicksWorld = "quillmark-downloads";
// The message handler of that world (bridge/scripts/12_person_clicks.js).
constexpr const char* kClicksHandler = "personClicks";
// How many partial names beside a file are tried before the folder counts as unwritable.
constexpr unsigned kPartialAttempts = 100;
// What the debug line shows of a refused address, which a page may make of any size.
constexpr size_t kLoggedAddress = 200;

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

std::string errno_text(int error) {
    return std::strerror(error);
}

bool taken(const std::string& folder, const std::string& name) {
    struct stat st;
    // A dangling link is a name taken all the same.
    return ::lstat((folder + "/" + name).c_str(), &st) == 0 || errno != ENOENT;
}

std::string uri_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::string logged(const std::string& uri) {
    return uri.size() <= kLoggedAddress ? uri : uri.substr(0, kLoggedAddress) + "...";
}

// Moves `from` to `to` unless something is there: never over another file, even one that came
// after the name was chosen. A file system without the kernel's no-replace rename gets a hard
// link, which refuses an existing name too, then the old name goes.
int move_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// The network library takes a connection closed early for the end of an answer that said how
// long it is: what came is less than that, and not the file.
bool ended_early(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    guint64 declared = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // Compressed, it is the compressed length that is declared.
    if (declared == 0 || !headers || soup_message_headers_get_one(headers, "Content-Encoding"))
        return false;
    return webkit_download_get_received_data_length(download) < declared;
}

// Where the download's handlers find it again: its owner and its number, freed with the handler.
struct Handle {
    Downloads* owner;
    uint64_t id;
};

void free_handle(gpointer data, GClosure*) {
    delete static_cast<Handle*>(data);
}

}  // namespace

struct Downloads::Transfer {
    uint64_t id = 0;
    GObjectPtr<WebKitDownload> download;
    std::vector<SignalConnection> signals;
    WindowDownloads* window = nullptr;  // none once the window has gone
    std::string suggested;
    std::string folder;
    std::string name;     // what it is saved as
    std::string partial;  // the path it is written to until complete
    bool asked = false;
    bool failed = false;
    bool told = false;
    bool ended = false;
    std::string failure;  // why, once it failed
};

Downloads::Downloads(GApplication* application, std::shared_ptr<PlatformServices> services)
    : m_application(application), m_services(std::move(services)) {}

Downloads::~Downloads() {
    m_alive.reset();
    // Downloads still under way end with the program: nothing half-written stays behind.
    for (auto& [id, transfer] : m_transfers) {
        transfer->signals.clear();
        if (transfer->ended) continue;
        webkit_download_cancel(transfer->download.get());
        if (!transfer->partial.empty()) ::unlink(transfer->partial.c_str());
    }
}

std::string Downloads::folder() {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && *downloads) return downloads;
    return g_get_home_dir();
}

void Downloads::watch(WebKitWebContext* context) {
    m_context_signals.emplace_back(
        context, g_signal_connect(
                     context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         guarded(
                             "a download begun",
                             [&] { static_cast<Downloads*>(self)->started(download); },
                             [&] { webkit_download_cancel(download); });
                     }),
                     this));
}

void Downloads::add(WindowDownloads* window) {
    m_windows.push_back(window);
}

void Downloads::remove(WindowDownloads* window) {
    std::erase(m_windows, window);
    for (auto& [id, transfer] : m_transfers)
        if (transfer->window == window) transfer->window = nullptr;
}

WindowDownloads* Downloads::window_of(WebKitDownload* download) const {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [view](WindowDownloads* window) { return window->m_view == view; });
    return it == m_windows.end() ? nullptr : *it;
}

void Downloads::started(WebKitDownload* download) {
    uint64_t id = m_next++;
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->download = GObjectPtr<WebKitDownload>::borrow(download);
    transfer->window = window_of(download);
    auto connect = [&](const char* signal, GCallback callback) {
        gulong handler = g_signal_connect_data(download, signal, callback, new Handle{this, id},
                                               free_handle, GConnectFlags{});
        transfer->signals.emplace_back(download, handler);
    };
    // Whether it was asked for is decided once it has its name, long after any click that asked
    // for it has been heard; it writes nothing before.
    connect("decide-destination",
            G_CALLBACK(+[](WebKitDownload* asking, char* suggested, gpointer data) -> gboolean {
                auto* handle = static_cast<Handle*>(data);
                guarded(
                    "a download's destination",
                    [&] { handle->owner->decide_destination(handle->id, suggested); },
                    [&] { webkit_download_cancel(asking); });
                return TRUE;
            }));
    connect("failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                auto* handle = static_cast<Handle*>(data);
                guarded("a download's failure", [&] { handle->owner->failed(handle->id, error); });
            }));
    connect("finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                auto* handle = static_cast<Handle*>(data);
                guarded("a download's end", [&] { handle->owner->finished(handle->id); });
            }));
    m_transfers.emplace(id, std::move(transfer));
}

bool Downloads::decide_destination(uint64_t id, const char* suggested) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return false;
    Transfer& transfer = *it->second;
    std::string uri = uri_of(transfer.download.get());
    if (!transfer.window || !transfer.window->m_asked.asked_for(uri, downloads::Clock::now())) {
        log::debug("a download nobody asked for is cancelled: " + logged(uri));
        webkit_download_cancel(transfer.download.get());
        return true;
    }
    transfer.asked = true;
    transfer.suggested = suggested ? suggested : "";
    switch (m_queue.admit(id)) {
        case downloads::TransferQueue::Admission::Now:
            write(transfer);
            break;
        case downloads::TransferQueue::Admission::Waits:
            break;  // the engine holds it until it has a destination
        case downloads::TransferQueue::Admission::Refused:
            transfer.failure = "too many downloads at once";
            webkit_download_cancel(transfer.download.get());
            break;
    }
    return true;
}

// Chooses its name and reserves the partial file beside it, which is created here, empty and
// exclusively: no file of the same name is ever written into.
void Downloads::write(Transfer& transfer) {
    transfer.folder = folder();
    transfer.name = downloads::safe_file_name(transfer.suggested);
    if (g_mkdir_with_parents(transfer.folder.c_str(), 0755) != 0) {
        // Something else of that name is in the folder's place.
        transfer.failure = errno_text(errno == EEXIST ? ENOTDIR : errno);
        webkit_download_cancel(transfer.download.get());
        return;
    }
    transfer.name = downloads::unused_name(
        transfer.name, [&](const std::string& name) { return taken(transfer.folder, name); });
    int error = EEXIST;
    for (unsigned n = 0; n < kPartialAttempts && error == EEXIST && !transfer.name.empty(); ++n) {
        std::string path = transfer.folder + "/" + downloads::partial_name(transfer.name, n);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
            transfer.partial = path;
        }
    }
    if (error != 0 || transfer.partial.empty()) {
        transfer.failure = transfer.name.empty() ? "every name for it is taken" : errno_text(error);
        webkit_download_cancel(transfer.download.get());
        return;
    }
    GCharPtr uri(g_filename_to_uri(transfer.partial.c_str(), nullptr, nullptr));
    if (!uri) {
        transfer.failure = "the folder's name cannot be given to the engine";
        webkit_download_cancel(transfer.download.get());
        return;
    }
    // The partial file is this download's own, made empty above.
    webkit_download_set_allow_overwrite(transfer.download.get(), TRUE);
    webkit_download_set_destination(transfer.download.get(), uri.get());
}

void Downloads::failed(uint64_t id, const GError* error) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    Transfer& transfer = *it->second;
    transfer.failed = true;
    if (transfer.failure.empty())
        transfer.failure = error && error->message ? error->message : "the download failed";
}

void Downloads::finished(uint64_t id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || it->second->ended) return;
    Transfer& transfer = *it->second;
    if (!transfer.asked) return end(id);
    if (!transfer.failed && ended_early(transfer.download.get())) {
        transfer.failed = true;
        transfer.failure = "the connection ended before the whole file came";
    }
    if (!transfer.failed) {
        // Complete: no execute bit, whatever the engine made it with, then its own name.
        struct stat st;
        int error = ::stat(transfer.partial.c_str(), &st) == 0 ? 0 : errno;
        if (error == 0 && ::chmod(transfer.partial.c_str(), st.st_mode & 0666) != 0) error = errno;
        for (unsigned n = 0; error == 0 && n < kPartialAttempts; ++n) {
            error = move_without_replacing(transfer.partial, transfer.folder + "/" + transfer.name);
            if (error != EEXIST) break;
            // Taken since its name was chosen: the next free one.
            transfer.name = downloads::unused_name(transfer.name, [&](const std::string& name) {
                return taken(transfer.folder, name);
            });
            error = transfer.name.empty() ? EEXIST : 0;
        }
        if (error != 0) {
            transfer.failed = true;
            transfer.failure = errno_text(error);
        }
    }
    if (transfer.failed && !transfer.partial.empty()) ::unlink(transfer.partial.c_str());
    tell(transfer, !transfer.failed, transfer.failure);
    end(id);
}

// Its place in the queue goes to the next one waiting. The record itself goes on the loop's next
// turn: the engine may end a download inside a call of ours that still holds it.
void Downloads::end(uint64_t id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || it->second->ended) return;
    it->second->ended = true;
    if (std::optional<uint64_t> next = m_queue.done(id)) {
        auto waiting = m_transfers.find(*next);
        if (waiting != m_transfers.end()) write(*waiting->second);
    }
    struct Removal {
        Downloads* owner;
        uint64_t id;
        std::weak_ptr<bool> alive;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* removal = static_cast<Removal*>(data);
            if (!removal->alive.expired()) removal->owner->m_transfers.erase(removal->id);
            return G_SOURCE_REMOVE;
        },
        new Removal{this, id, m_alive}, +[](gpointer data) { delete static_cast<Removal*>(data); });
}

void Downloads::tell(Transfer& transfer, bool saved, const std::string& reason) {
    if (std::exchange(transfer.told, true)) return;
    std::string name =
        transfer.name.empty() ? downloads::safe_file_name(transfer.suggested) : transfer.name;
    GCharPtr shown_folder(g_filename_display_basename(transfer.folder.c_str()));
    std::string text = saved ? downloads::saved_text(name, shown_folder ? shown_folder.get() : "")
                             : downloads::failed_text(name, reason);
    WindowDownloads* window = transfer.window;
    if (window) {
        if (saved) {
            window->m_notice.saved(transfer.folder + "/" + name, text);
        } else {
            window->m_notice.failed(text);
        }
    }
    if (window && gtk_window_is_active(window->m_window)) return;
    // Nobody looks at the window: the desktop says it. A click on it activates the application,
    // which brings its window forward, where the notice is.
    if (!m_application || !g_application_get_is_registered(m_application) ||
        g_application_get_is_remote(m_application))
        return;
    auto notification = GObjectPtr<GNotification>::adopt(
        g_notification_new(saved ? "Download complete" : "Download failed"));
    g_notification_set_body(notification.get(), saved ? name.c_str() : text.c_str());
    g_application_send_notification(
        m_application, ("download-" + std::to_string(transfer.id)).c_str(), notification.get());
}

WindowDownloads::WindowDownloads(Downloads* downloads, WebKitWebView* view,
                                 WebKitUserContentManager* content, GtkBox* box, GtkWindow* window)
    : m_downloads(downloads),
      m_view(view),
      m_content(GObjectPtr<WebKitUserContentManager>::borrow(content)),
      m_window(window),
      m_notice(box, downloads->m_services) {
    UserScriptPtr script(webkit_user_script_new_for_world(
        std::string(bridge::scripts::kPersonClicks).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kClicksWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    std::string signal = std::string("script-message-received::") + kClicksHandler;
    m_signals.emplace_back(
        content,
        g_signal_connect(
            content, signal.c_str(),
            G_CALLBACK(+[](WebKitUserContentManager*, MessageArgument message, gpointer self) {
                guarded("a person's click", [&] {
                    static_cast<WindowDownloads*>(self)->heard_click(message_value(message));
                });
            }),
            this));
    webkit_user_content_manager_register_script_message_handler_in_world(content, kClicksHandler,
                                                                         kClicksWorld);
    m_downloads->add(this);
}

WindowDownloads::~WindowDownloads() {
    m_downloads->remove(this);
    m_signals.clear();
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        m_content.get(), kClicksHandler, kClicksWorld);
}

// [what was clicked ("link", "submit" or "other"), the top document's address, the link's or
// the form's address]: nothing else reaches this world's handler.
void WindowDownloads::heard_click(JSCValue* message) {
    if (!message || !jsc_value_is_array(message)) return;
    auto text_at = [message](guint index) -> std::optional<std::string> {
        auto item =
            GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, index));
        if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
        GCharPtr text(jsc_value_to_string(item.get()));
        return text ? std::optional<std::string>(text.get()) : std::nullopt;
    };
    std::optional<std::string> kind = text_at(0), document = text_at(1), target = text_at(2);
    if (!kind || !document || !target) return;
    downloads::Click click;
    click.on = *kind == "link"     ? downloads::Click::On::Link
               : *kind == "submit" ? downloads::Click::On::SubmitButton
                                   : downloads::Click::On::Other;
    click.document = std::move(*document);
    if (click.on != downloads::Click::On::Other) click.target = std::move(*target);
    m_asked.clicked(std::move(click), downloads::Clock::now());
}

void WindowDownloads::navigation(WebKitNavigationAction* action) {
    // A redirect goes on with the load it redirects.
    if (webkit_navigation_action_is_redirect(action)) return;
    WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    m_persons_load = (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                      type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) &&
                     webkit_navigation_action_is_user_gesture(action) && uri &&
                     m_asked.follows_click(uri, downloads::Clock::now());
}

WindowDownloads::Response WindowDownloads::decide_response(WebKitResponsePolicyDecision* decision) {
    bool persons = webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
                   std::exchange(m_persons_load, false);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    bool attachment = false;
    if (SoupMessageHeaders* headers =
            response ? webkit_uri_response_get_http_headers(response) : nullptr) {
        GCharPtr disposition;
        if (soup_message_headers_get_content_disposition(headers, glib::out(disposition), nullptr))
            attachment = g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
    }
    bool shown = !attachment && webkit_response_policy_decision_is_mime_type_supported(decision);
    if (shown) return Response::Shown;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A file nobody asked for is neither saved nor put in place of the page.
    if (!persons || !uri) return Response::Refused;
    m_asked.expect(uri, downloads::Clock::now());
    return Response::Saved;
}

std::function<void(const std::string&)> WindowDownloads::downloader() {
    std::weak_ptr<WindowDownloads*> self = m_self;
    return [self](const std::string& uri) {
        if (auto window = self.lock()) (*window)->download(uri);
    };
}

void WindowDownloads::download(const std::string& uri) {
    m_asked.expect(uri, downloads::Clock::now());
    GObjectPtr<WebKitDownload>::adopt(webkit_web_view_download_uri(m_view, uri.c_str()));
}

}  // namespace quillmark::shell::gtk
