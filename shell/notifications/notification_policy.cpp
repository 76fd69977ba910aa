#include "shell/notifications/notification_policy.hpp"

#include <cstring>

#include "base/url.hpp"
#include "shell/permissions/page_permissions.hpp"

namespace quillmark::shell {
namespace {

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of `text` of at most `limit` bytes that leaves out a character the limit would cut
// in two.
std::string_view whole_start(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    // Where the character that the byte past the limit belongs to starts: a character has at
    // most three bytes after its first.
    size_t first = limit;
    while (first > 0 && limit - first < 3 && continuation(text[first])) --first;
    const auto lead = static_cast<unsigned char>(text[first]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(0, first < limit && first + length > limit ? first : limit);
}

}  // namespace

std::string cut_text(const char* text, size_t limit) {
    if (!text) return {};
    const size_t length = strnlen(text, limit + 1);
    // A character that the limit cuts in two is left out whole, rather than repaired into a
    // replacement character.
    std::string_view start = whole_start(std::string_view(text, length), limit);
    // Repairing may lengthen what it replaces (one byte becomes three).
    std::string repaired = repair_utf8(start);
    return std::string(whole_start(repaired, limit));
}

bool NotificationRate::admit(Clock::time_point now) {
    using namespace std::chrono_literals;
    while (!m_admitted.empty() && now - m_admitted.front() >= 60s) m_admitted.pop_front();
    if (m_admitted.size() >= kMostPerMinute) return false;
    size_t last_second = 0;
    for (auto at = m_admitted.rbegin(); at != m_admitted.rend() && now - *at < 1s; ++at)
        ++last_second;
    if (last_second >= kMostPerSecond) return false;
    m_admitted.push_back(now);
    return true;
}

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
