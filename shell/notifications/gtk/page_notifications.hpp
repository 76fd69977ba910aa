#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/notifications/notification_policy.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::GObjectPtr;

using toolkit::SignalConnection;

// Pages' notifications, sent through the application (GNotification), so that the desktop shows
// them under the application's name and icon and its user switches them off in the desktop's
// own settings. A click on one brings its window forward and reaches the page's onclick; the
// page's close() withdraws it; one with the tag of another replaces it. Each window's pages may
// show a few a second and a bounded number a minute (NotificationRate); the rest are dropped.
class PageNotifications {
  public:
    explicit PageNotifications(GApplication* application);
    ~PageNotifications();
    PageNotifications(const PageNotifications&) = delete;
    PageNotifications& operator=(const PageNotifications&) = delete;

    // Sends the notification of the page `view` shows, if the page may send one; `present`
    // brings forward the window that showed it. `owner` names that window, for forget().
    void page_sent(WebKitWebView* view, WebKitNotification* notification,
                   const std::vector<std::string>& application_origins, const void* owner,
                   std::function<void()> present);
    // Sends the page's notification; `present` brings forward the window that showed it.
    // `owner` names that window, for forget().
    void show(WebKitNotification* notification, const void* owner, std::function<void()> present);
    // The window goes: its notifications are withdrawn.
    void forget(const void* owner);

  private:
    struct Shown {
        GObjectPtr<WebKitNotification> page;
        const void* owner;
        std::function<void()> present;
        // Closed by the page (close()), or by the engine as the page goes.
        std::optional<SignalConnection> closed;
        uint64_t order = 0;
    };

    struct Rate {
        NotificationRate admitted;
        bool dropping = false;  // since the last one shown: said once
    };

    struct ClosedEntry;
    static void on_closed(WebKitNotification* closed, gpointer data);
    static void free_closed_entry(gpointer data, GClosure*);
    void clicked(const std::string& id);
    void withdraw(const std::string& id);

    GApplication* m_application;
    // Dropped first when this goes: closings still waiting for the loop then do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    GObjectPtr<GSimpleAction> m_action;
    std::optional<SignalConnection> m_activated;
    std::map<std::string, Shown> m_shown;
    std::map<const void*, Rate> m_rates;  // by owner
    uint64_t m_next = 0;
};

// Tells the engine context ahead which origins may show notifications, so that their pages find
// the permission granted without asking.
void grant_notifications_ahead(WebKitWebContext* context,
                               const std::vector<std::string>& application_origins);

}  // namespace quillmark::shell::gtk
