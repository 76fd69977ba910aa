/*
 * Derives each reload delay from the streak and the last reload time kept between calls.
 */
#include "shell/core/reload_backoff.hpp"

#include <algorithm>

#include "shell/backoff.hpp"

namespace quillmark::shell {

std::chrono::milliseconds ReloadBackoff::next(Clock::time_point now) {
    if (m_streak == 0 || now - m_last_reload >= kCalm) {
        m_streak = 1;
        m_last_reload = now;
        return std::chrono::milliseconds(0);
    }
    std::chrono::milliseconds delay = doubled_delay(kFirstDelay, kLongestDelay, m_streak - 1);
    m_streak = std::min(m_streak + 1, 64);
    // The planned reload time, so the wait itself does not count as calm.
    m_last_reload = now + delay;
    return delay;
}

}  // namespace quillmark::shell
