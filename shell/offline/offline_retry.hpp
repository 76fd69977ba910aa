#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "shell/events.hpp"

namespace quillmark::shell {

// The one line the offline page shows under its sentence.
std::string_view failure_reason(NetworkFailure failure);

// When a window whose page could not be reached tries again, without any input: 1 s after the
// failure, then twice as long after each further failure, up to 30 s; at once when the network
// comes back, and at once when the user brings the window to the front at least 5 s after the
// last attempt or failure. Nothing is tried once the page has loaded; a later failure starts over
// at 1 s. Whether a load is under way is the web view's to say: its owner asks before every
// attempt.
class OfflineRetry {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFirstDelay{1'000};
    static constexpr std::chrono::milliseconds kLongestDelay{30'000};
    static constexpr std::chrono::milliseconds kFocusPause{5'000};

    // A main-frame load failed for a reason of the network: gives the delay until the next
    // attempt.
    std::chrono::milliseconds failed(Clock::time_point now);
    // An attempt starts.
    void attempted(Clock::time_point now) { m_last_attempt = now; }
    // The page loaded: nothing more is tried until a load fails again.
    void loaded() { m_failures = 0; }

    // Whether the timer's attempt goes ahead: only when it is still the one asked for.
    bool timer_due(Clock::time_point now) const { return waiting() && now >= m_due; }
    // Whether the network coming back starts an attempt now.
    bool network_back() const { return waiting(); }
    // Whether the window brought to the front starts an attempt now.
    bool focused(Clock::time_point now) const {
        return waiting() && now - m_last_attempt >= kFocusPause;
    }

  private:
    bool waiting() const { return m_failures > 0; }

    int m_failures = 0;  // since the page last loaded
    Clock::time_point m_last_attempt;
    Clock::time_point m_due;
};

}  // namespace quillmark::shell
