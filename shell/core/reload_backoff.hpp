#pragma once

#include <chrono>

namespace quillmark::shell {

// How long to wait before reloading a web view whose content process has terminated. A page
// that ends its process on every load would otherwise keep the machine busy starting processes
// for ever: the first termination after a calm spell reloads at once, and each further one
// that follows a reload closely waits twice as long as the one before, up to a limit.
class ReloadBackoff {
  public:
    using Clock = std::chrono::steady_clock;

    // A page that lived this long after its reload is taken to have recovered.
    static constexpr std::chrono::milliseconds kCalm{30'000};
    static constexpr std::chrono::milliseconds kFirstDelay{1'000};
    static constexpr std::chrono::milliseconds kLongestDelay{60'000};

    // The delay before the reload that answers a termination at `now`.
    std::chrono::milliseconds next(Clock::time_point now);

  private:
    int m_streak = 0;
    Clock::time_point m_last_reload;
};

}  // namespace quillmark::shell
