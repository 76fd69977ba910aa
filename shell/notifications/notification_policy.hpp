#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// What pages' notifications may be: whose pages send them, and how much of them reaches the
// desktop. The page chooses the texts, and the desktop's bus takes no message of any size.
namespace quillmark::shell {

// The most notifications kept on the desktop at once; a page sending more has its oldest
// withdrawn.
inline constexpr std::size_t kMostNotificationsShown = 32;
// The longest texts sent on, in bytes of UTF-8. The desktop shows a line or two of a title and
// a few lines of a body.
inline constexpr std::size_t kLongestNotificationTag = 200;
inline constexpr std::size_t kLongestNotificationTitle = 256;
inline constexpr std::size_t kLongestNotificationBody = 4096;

// At most `limit` bytes of `text` (ended by NUL, of any length and any bytes), as valid UTF-8
// cut at a character's boundary. Reads at most `limit` + 1 bytes of it, however long it is.
std::string cut_text(const char* text, std::size_t limit);

// How many notifications a page may show. A writing application tells its user of a comment,
// a mention, a share: a few at once when a collaborator acts, seldom more than a handful a
// minute. A desktop shows each for several seconds, so more than this could not be read anyway,
// and every one costs the user's attention: the rest are dropped.
class NotificationRate {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMostPerSecond = 3;
    static constexpr std::size_t kMostPerMinute = 20;

    // Whether a notification that comes at `now` may be shown; one that may counts towards the
    // bounds, one that may not does not.
    bool admit(Clock::time_point now);

  private:
    // When the last kMostPerMinute admitted ones came, oldest first.
    std::deque<Clock::time_point> m_admitted;
};

// Whether the page at `page_uri` may send notifications, after the permission table.
bool page_may_notify(std::string_view page_uri,
                     const std::vector<std::string>& application_origins);

// The application origins whose pages find the permission granted without asking.
std::vector<std::string> origins_granted_notifications(
    const std::vector<std::string>& application_origins);

}  // namespace quillmark::shell
