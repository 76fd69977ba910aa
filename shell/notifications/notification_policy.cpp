#include "shell/notifications/notification_policy.hpp"

#include "shell/permissions/page_permissions.hpp"

namespace quillmark::shell {

bool page_may_notify(std::string_view page_uri,
                     const std::vector<std::string>& application_origins) {
    return answer_permission(PagePermission::Notifications, page_uri, application_origins) ==
           PermissionAnswer::Allowed;
}

std::vector<std::string> origins_granted_notifications(
    const std::vector<std::string>& application_origins) {
    std::vector<std::string> granted;
    for (const std::string& origin : application_origins) {
        if (page_may_notify(origin + "/", application_origins)) granted.push_back(origin);
    }
    return granted;
}

}  // namespace quillmark::shell
