/*
 * Decides when a page that could not be reached is tried again, from a failure count, two flags
 * and two times. Its owner reports each load with load_started() and then failed() or loaded();
 * the timer, network and focus checks all go through waiting(), which holds only between a failure
 * and the next load.
 */
#include "shell/offline_retry.hpp"

#include <algorithm>

namespace quillmark::shell {

std::string_view failure_reason(NetworkFailure failure) {
    switch (failure) {
        case NetworkFailure::Offline:
            return "You are offline.";
        case NetworkFailure::NameNotFound:
            return "The server's name could not be found.";
        case NetworkFailure::Refused:
            return "The server refused the connection.";
        case NetworkFailure::NoAnswer:
            return "The server did not answer.";
        case NetworkFailure::Secure:
            return "A secure connection could not be made.";
        case NetworkFailure::Other:
            break;
    }
    return "The connection failed.";
}

std::optional<std::chrono::milliseconds> OfflineRetry::failed(Clock::time_point now) {
    // Cleared before the early return: the load is over even when the page had loaded before.
    m_loading = false;
    if (m_loaded) return std::nullopt;
    // Doubling stops at the limit long before the shift could overflow.
    std::chrono::milliseconds delay = kFirstDelay;
    // The first failure finds a count of 0 and waits 1 s, the fifth finds 4 and waits 16 s; the
    // sixth reaches 32 s, which the next line cuts to 30 s.
    for (int i = 0; i < m_failures && delay < kLongestDelay; ++i) delay *= 2;
    delay = std::min(delay, kLongestDelay);
    m_failures = std::min(m_failures + 1, 64);
    m_due = now + delay;
    return delay;
}

void OfflineRetry::load_started(Clock::time_point now) {
    m_loading = true;
    m_last_attempt = now;
}

void OfflineRetry::loaded() {
    m_loading = false;
    // Nothing clears this flag, so from here on failed() gives no delay and waiting() stays false.
    m_loaded = true;
}

bool OfflineRetry::timer_due(Clock::time_point now) const {
    return waiting() && now >= m_due;
}

bool OfflineRetry::network_back() const {
    return waiting();
}

bool OfflineRetry::focused(Clock::time_point now) const {
    return waiting() && now - m_last_attempt >= kFocusPause;
}

}  // namespace quillmark::shell
