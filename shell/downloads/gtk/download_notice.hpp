#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/core/backend.hpp"

namespace quillmark::shell::gtk {

// The notice above a window's page that says what became of a download: its file's name, with
// "Show in Folder" (the file manager shows it selected) and "Open" (the desktop's default
// application for its type, never for a program, a script or a desktop entry), or why it could
// not be saved. The latest download's word replaces the one before; the notice stays until it
// is closed. It never takes the keyboard from the page.
class DownloadNotice {
  public:
    // Packed first into `box`, above what is there, and shown only when it has something to say.
    DownloadNotice(GtkBox* box, std::shared_ptr<PlatformServices> services);
    ~DownloadNotice();
    DownloadNotice(const DownloadNotice&) = delete;
    DownloadNotice& operator=(const DownloadNotice&) = delete;

    void saved(const std::string& path, const std::string& text);
    void failed(const std::string& text);

    // For tests, which find it in the window.
    static constexpr const char* kWidgetName = "download-notice";

  private:
    void respond(int response);
    void say(GtkMessageType type, const std::string& text, bool with_file);

    std::shared_ptr<PlatformServices> m_services;
    GtkWidget* m_bar = nullptr;  // the box's child, destroyed with this
    GtkWidget* m_label = nullptr;
    GtkWidget* m_show = nullptr;
    GtkWidget* m_open = nullptr;
    std::string m_path;
    // Gone with this: what a background task reports afterwards reaches no notice.
    std::shared_ptr<DownloadNotice*> m_self;
};

}  // namespace quillmark::shell::gtk
