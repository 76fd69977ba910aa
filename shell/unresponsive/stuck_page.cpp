/*
 * Keeps two flags and the start of the silence, and works out the notice from them when asked; no
 * timer runs here, so the caller passes the time in and looks again at notice_due().
 */
#include "shell/unresponsive/stuck_page.hpp"

namespace quillmark::shell {

void StuckPage::answering(bool answers, Clock::time_point now) {
    if (answers) {
        m_silent = false;
        m_waiting = false;
        return;
    }
    // The engine may say it again: the silence counts from its first word.
    if (m_silent) return;
    m_silent = true;
    m_silent_since = now;
}

void StuckPage::wait() {
    // Ignored while the page answers, so a late Wait cannot suppress the next silence's notice.
    if (m_silent) m_waiting = true;
}

void StuckPage::ended() {
    m_silent = false;
    m_waiting = false;
}

bool StuckPage::notice(Clock::time_point now) const {
    std::optional<Clock::time_point> due = notice_due();
    return due && now >= *due;
}

std::optional<StuckPage::Clock::time_point> StuckPage::notice_due() const {
    if (!m_silent || m_waiting) return std::nullopt;
    return m_silent_since + kDelay;
}

}  // namespace quillmark::shell
