#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quillmark::shell {

// Why a page could not be reached, as far as the user can do something about it.
enum class NetworkFailure { Offline, NameNotFound, Refused, NoAnswer, Secure, Other };

// The one line the offline page shows under its sentence.
std::string_view failure_reason(NetworkFailure failure);

// When a window whose page could not be reached tries again, without any input: 1 s after the
// failure, then twice as long after each further failure, up to 30 s; at once when the network
// comes back, and at once when the user brings the window to the front at least 5 s after the
// last attempt. One attempt at a time, none while a load is under way, none once the page has
// loaded.
class OfflineRetry {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFirstDelay{1'000};
    static constexpr std::chrono::milliseconds kLongestDelay{30'000};
    static constexpr std::chrono::milliseconds kFocusPause{5'000};

    // A main-frame load failed for a reason of the network: gives the delay until the next
    // attempt. Nothing once the page has loaded.
    std::optional<std::chrono::milliseconds> failed(Clock::time_point now);
    // A load is under way (an attempt, or the user's own navigation).
    void load_started(Clock::time_point now);
    // The page loaded: nothing more is tried.
    void loaded();

    // Whether the timer's attempt goes ahead: only when it is still the one asked for.
    bool timer_due(Clock::time_point now) const;
    // Whether the network coming back starts an attempt now.
    bool network_back() const;
    // Whether the window brought to the front starts an attempt now.
    bool focused(Clock::time_point now) const;

  private:
    bool waiting() const { return m_failures > 0 && !m_loading && !m_loaded; }

    int m_failures = 0;
    bool m_loading = false;
    bool m_loaded = false;
    Clock::time_point m_last_attempt;
    Clock::time_point m_due;
};

}  // namespace quillmark::shell
