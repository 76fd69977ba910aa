#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What pages' notifications may be: whose pages send them, and how much of them reaches the
// desktop. The page chooses the texts, and the desktop's bus takes no message of any size.
namespace quillmark::shell {

// The most notifications kept on the desktop at once; a page sending more has its oldest
// withdrawn.
inline constexpr std::size_t kMostNotificationsShown = 32;
// The longest texts sent on, in bytes of UTF-8.
inline constexpr std::size_t kLongestNotificationTag = 200;
inline constexpr std::size_t kLongestNotificationTitle = 256;
inline constexpr std::size_t kLongestNotificationBody = 4096;

// Whether the page at `page_uri` may send notifications, after the permission table.
bool page_may_notify(std::string_view page_uri,
                     const std::vector<std::string>& application_origins);

// The application origins whose pages find the permission granted without asking.
std::vector<std::string> origins_granted_notifications(
    const std::vector<std::string>& application_origins);

}  // namespace quillmark::shell
