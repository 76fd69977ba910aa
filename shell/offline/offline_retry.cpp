/*
 * Words a network failure for the user and works out when the next attempt is due. Each failure
 * raises a count, up to a limit, that lengthens the wait and that the header's checks read;
 * loaded() sets it back to zero.
 */
#include "shell/offline/offline_retry.hpp"

#include <algorithm>

#include "shell/backoff.hpp"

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
    // Reached by Other and by a value outside the enumeration, so the caller always has a
    // sentence.
    return "The connection failed.";
}

std::chrono::milliseconds OfflineRetry::failed(Clock::time_point now) {
    std::chrono::milliseconds delay = doubled_delay(kFirstDelay, kLongestDelay, m_failures);
    // Raised only after the delay is taken, so the first failure passes zero. The cap keeps the
    // count from overflowing.
    m_failures = std::min(m_failures + 1, 64);
    // The failure ends the attempt that led to it, the launch's own first load included.
    m_last_attempt = now;
    m_due = now + delay;
    return delay;
}

}  // namespace quillmark::shell
