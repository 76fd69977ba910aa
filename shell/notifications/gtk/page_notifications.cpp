#include "shell/notifications/gtk/page_notifications.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "base/log.hpp"
#include "shell/notifications/notification_policy.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

constexpr const char* kClickedAction = "page-notification-clicked";

}  // namespace

// What a notification's "closed" handler knows: whose, and under which identifier it was sent.
struct PageNotifications::ClosedEntry {
    PageNotifications* owner;
    std::string id;
};

void PageNotifications::free_closed_entry(gpointer data, GClosure*) {
    delete static_cast<ClosedEntry*>(data);
}

// Closed by the page (close()), or by the engine as the page goes, or as another of its tag
// takes its place: the engine closes the old one just before it shows the new. So the withdrawal
// waits for the loop's next turn, and is left out when a notification of the same identifier
// has come meanwhile: the desktop then replaces the old one in place.
void PageNotifications::on_closed(WebKitNotification* closed, gpointer data) {
    auto* entry = static_cast<ClosedEntry*>(data);
    struct Pending {
        std::weak_ptr<bool> alive;
        PageNotifications* owner;
        std::string id;
        GObjectPtr<WebKitNotification> closed;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer pending_data) -> gboolean {
            auto* pending = static_cast<Pending*>(pending_data);
            guarded("a page's notification closing", [&] {
                if (pending->alive.expired()) return;
                auto& shown = pending->owner->m_shown;
                auto it = shown.find(pending->id);
                if (it != shown.end() && it->second.page.get() == pending->closed.get())
                    pending->owner->withdraw(pending->id);
            });
            return G_SOURCE_REMOVE;
        },
        new Pending{entry->owner->m_alive, entry->owner, entry->id,
                    GObjectPtr<WebKitNotification>::borrow(closed)},
        +[](gpointer pending_data) { delete static_cast<Pending*>(pending_data); });
}

PageNotifications::PageNotifications(GApplication* application) : m_application(application) {
    m_action = GObjectPtr<GSimpleAction>::adopt(
        g_simple_action_new(kClickedAction, G_VARIANT_TYPE_STRING));
    m_activated.emplace(
        m_action.get(),
        g_signal_connect(m_action.get(), "activate",
                         G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer self) {
                             guarded("a click on a notification", [&] {
                                 if (target && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING))
                                     static_cast<PageNotifications*>(self)->clicked(
                                         g_variant_get_string(target, nullptr));
                             });
                         }),
                         this));
    if (m_application)
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(m_action.get()));
}

PageNotifications::~PageNotifications() {
    m_alive.reset();
    while (!m_shown.empty()) withdraw(m_shown.begin()->first);
    m_activated.reset();
    if (m_application) g_action_map_remove_action(G_ACTION_MAP(m_application), kClickedAction);
}

void PageNotifications::page_sent(WebKitWebView* view, WebKitNotification* notification,
                                  const std::vector<std::string>& application_origins,
                                  const void* owner, std::function<void()> present) {
    const char* page = webkit_web_view_get_uri(view);
    if (!page_may_notify(page ? page : "", application_origins)) return;
    show(notification, owner, std::move(present));
}

void PageNotifications::show(WebKitNotification* notification, const void* owner,
                             std::function<void()> present) {
    if (!m_application || !g_application_get_is_registered(m_application) ||
        g_application_get_is_remote(m_application))
        return;
    // Judged before anything of it is read. Closed at once, a notification dropped is given
    // back by the engine at once (else it keeps both its texts, even after the page has closed
    // it: see bench_notifications), and the page hears that it closed.
    Rate& rate = m_rates[owner];
    if (!rate.admitted.admit(NotificationRate::Clock::now())) {
        if (!std::exchange(rate.dropping, true))
            log::debug("a page's notifications are dropped: more than " +
                       std::to_string(NotificationRate::kMostPerSecond) + " a second or " +
                       std::to_string(NotificationRate::kMostPerMinute) + " a minute");
        webkit_notification_close(notification);
        return;
    }
    rate.dropping = false;
    // One with a tag replaces the last of that tag, on the desktop too: sent again under the
    // same identifier, the desktop shows it in place of the other.
    const char* tag = webkit_notification_get_tag(notification);
    std::string id = tag && *tag ? "tag:" + cut_text(tag, kLongestNotificationTag)
                                 : "n" + std::to_string(m_next);
    if (auto replaced = m_shown.find(id); replaced != m_shown.end()) m_shown.erase(replaced);
    while (m_shown.size() >= kMostNotificationsShown) {
        auto oldest = std::min_element(m_shown.begin(), m_shown.end(), [](auto& a, auto& b) {
            return a.second.order < b.second.order;
        });
        withdraw(oldest->first);
    }
    auto sent = GObjectPtr<GNotification>::adopt(g_notification_new(
        cut_text(webkit_notification_get_title(notification), kLongestNotificationTitle).c_str()));
    std::string body =
        cut_text(webkit_notification_get_body(notification), kLongestNotificationBody);
    if (!body.empty()) g_notification_set_body(sent.get(), body.c_str());
    g_notification_set_default_action_and_target(
        sent.get(), (std::string("app.") + kClickedAction).c_str(), "s", id.c_str());

    Shown& shown = m_shown[id];
    shown.page = GObjectPtr<WebKitNotification>::borrow(notification);
    shown.owner = owner;
    shown.present = std::move(present);
    shown.order = m_next++;
    // Closed by the page (close()), or by the engine as the page goes.
    shown.closed.emplace(
        notification,
        g_signal_connect_data(notification, "closed", G_CALLBACK(on_closed),
                              new ClosedEntry{this, id}, free_closed_entry, GConnectFlags(0)));
    g_application_send_notification(m_application, id.c_str(), sent.get());
}

void PageNotifications::forget(const void* owner) {
    m_rates.erase(owner);
    std::vector<std::string> ids;
    for (const auto& [id, shown] : m_shown)
        if (shown.owner == owner) ids.push_back(id);
    for (const std::string& id : ids) withdraw(id);
}

void PageNotifications::clicked(const std::string& id) {
    auto it = m_shown.find(id);
    if (it == m_shown.end()) return;
    // Both may end the entry: the page's onclick may close its notification.
    GObjectPtr<WebKitNotification> page = it->second.page;
    std::function<void()> present = it->second.present;
    if (present) present();
    webkit_notification_clicked(page.get());
}

void PageNotifications::withdraw(const std::string& id) {
    auto it = m_shown.find(id);
    if (it == m_shown.end()) return;
    Shown shown = std::move(it->second);
    m_shown.erase(it);
    shown.closed.reset();
    if (m_application && g_application_get_is_registered(m_application))
        g_application_withdraw_notification(m_application, id.c_str());
}

void grant_notifications_ahead(WebKitWebContext* context,
                               const std::vector<std::string>& application_origins) {
    using SecurityOriginPtr = glib::GOwned<WebKitSecurityOrigin, webkit_security_origin_unref>;
    std::vector<SecurityOriginPtr> origins;
    glib::GListPtr allowed;
    for (const std::string& origin : origins_granted_notifications(application_origins)) {
        SecurityOriginPtr security(webkit_security_origin_new_for_uri(origin.c_str()));
        if (!security) continue;
        allowed.reset(g_list_append(allowed.release(), security.get()));
        origins.push_back(std::move(security));
    }
    webkit_web_context_initialize_notification_permissions(context, allowed.get(), nullptr);
}

}  // namespace quillmark::shell::gtk
