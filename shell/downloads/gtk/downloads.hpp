#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/backend.hpp"
#include "shell/downloads/asked_downloads.hpp"
#include "shell/downloads/gtk/download_notice.hpp"
#include "shell/downloads/transfer_queue.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;
using toolkit::SignalConnection;

class WindowDownloads;

// The downloads of every web view of the application: the ones a person asked for (see
// downloads::AskedDownloads, which each window keeps) are saved in the user's download folder
// (the home folder where there is none) under a safe name that takes no existing file's place,
// written under a hidden name beside it and renamed when complete, without an execute bit; a
// failure removes what was written. The window says what became of each; a desktop notification
// says it too while the window is not the active one. Every other download is cancelled before
// it has a file, with one debug line.
class Downloads {
  public:
    Downloads(GApplication* application, std::shared_ptr<PlatformServices> services);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Hears of the downloads the engine begins in `context`, which outlives this.
    void watch(WebKitWebContext* context);

    // The folder downloads are saved in.
    static std::string folder();

  private:
    friend class WindowDownloads;
    struct Transfer;

    void add(WindowDownloads* window);
    void remove(WindowDownloads* window);
    WindowDownloads* window_of(WebKitDownload* download) const;

    void started(WebKitDownload* download);
    bool decide_destination(uint64_t id, const char* suggested);
    void write(Transfer& transfer);
    void finished(uint64_t id);
    void failed(uint64_t id, const GError* error);
    void end(uint64_t id);
    void tell(Transfer& transfer, bool saved, const std::string& reason);

    GApplication* m_application;
    std::shared_ptr<PlatformServices> m_services;
    std::vector<SignalConnection> m_context_signals;
    std::vector<WindowDownloads*> m_windows;
    std::map<uint64_t, std::unique_ptr<Transfer>> m_transfers;
    downloads::TransferQueue m_queue;
    uint64_t m_next = 0;
    // Dropped first when this goes: removals still waiting for the loop then do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// One window's part: what its person clicked, as a script world of its own sees it, the
// navigations and responses that follow from it, its context menu's download item, and the
// notice above its page.
class WindowDownloads {
  public:
    // `box` is the vertical box of the window that holds the web view: the notice goes on top.
    WindowDownloads(Downloads* downloads, WebKitWebView* view, WebKitUserContentManager* content,
                    GtkBox* box, GtkWindow* window);
    ~WindowDownloads();
    WindowDownloads(const WindowDownloads&) = delete;
    WindowDownloads& operator=(const WindowDownloads&) = delete;

    // Every navigation the engine asks about: a main-frame load that follows the person's
    // click on that very link or submit button is theirs, its redirects too, until another
    // navigation begins.
    void navigation(WebKitNavigationAction* action);
    // What becomes of a response: one the engine can show and that is no attachment is shown;
    // any other is saved as a download when it is the main frame's, of a load that is the
    // person's, and refused otherwise.
    enum class Response { Shown, Saved, Refused };
    Response decide_response(WebKitResponsePolicyDecision* decision);
    // The context menu's item: the person asks for `uri` to be saved.
    void download(const std::string& uri);
    // download() for an item of a menu, which may be chosen after this has gone (then it does
    // nothing).
    std::function<void(const std::string&)> downloader();

  private:
    friend class Downloads;
    void heard_click(JSCValue* message);

    Downloads* m_downloads;
    WebKitWebView* m_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    GtkWindow* m_window;
    downloads::AskedDownloads m_asked;
    DownloadNotice m_notice;
    std::vector<SignalConnection> m_signals;
    // The main frame's load under way follows the person's click.
    bool m_persons_load = false;
    std::shared_ptr<WindowDownloads*> m_self = std::make_shared<WindowDownloads*>(this);
};

}  // namespace quillmark::shell::gtk
