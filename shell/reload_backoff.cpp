#include "shell/reload_backoff.hpp"

#include <algorithm>

namespace quillmark::shell {

std::chrono::milliseconds ReloadBackoff::next(Clock::time_point now) {
    if (m_streak == 0 || now - m_last_reload >= kCalm) {
        m_streak = 1;
        m_last_reload = now;
        return std::chrono::milliseconds(0);
    }
    // Doubling stops at the limit long before the shift could overflow.
    std::chrono::milliseconds delay = kFirstDelay;
    for (int i = 1; i < m_streak && delay < kLongestDelay; ++i) delay *= 2;
    delay = std::min(delay, kLongestDelay);
    m_streak = std::min(m_streak + 1, 64);
    m_last_reload = now + delay;
    return delay;
}

}  // namespace quillmark::shell
