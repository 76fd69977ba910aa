/*
 * Feeds ReloadBackoff invented termination times and checks the delay it answers, so nothing here
 * sleeps. One object carries the streak from call to call, which is why times must be passed in
 * rising order. The table covers growth and reset; the last test covers the upper limit.
 */
#include "shell/core/reload_backoff.hpp"

#include <gtest/gtest.h>

// How soon a web view whose content process ended is reloaded.
namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using shell::ReloadBackoff;

TEST(ReloadBackoff, ReloadsAtOnceAfterACalmSpellAndEverLaterWhileThePageKeepsEnding) {
    struct Case {
        const char* name;
        // When each termination comes, from the first, and the delay it is answered with.
        std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> terminations;
    };
    // At 100ms the answer is 1s, so the reload falls at 1.1s. A termination at 30.5s is 29.4s
    // after that and still doubles the delay to 2s, while one at 62.6s is 30.1s after the reload
    // at 32.5s and starts afresh.
    const std::vector<Case> cases = {
        {"one termination", {{0ms, 0ms}}},
        {"a page that ends on every load",
         {{0ms, 0ms},
          {100ms, 1s},
          {1'200ms, 2s},
          {3'300ms, 4s},
          {7'400ms, 8s},
          {15'500ms, 16s},
          {31'600ms, 32s},
          {63'700ms, 60s},
          {123'800ms, 60s}}},
        {"terminations far apart", {{0ms, 0ms}, {30s, 0ms}, {60s, 0ms}}},
        {"calm is counted from the reload, not the termination",
         {{0ms, 0ms}, {100ms, 1s}, {30'500ms, 1s * 2}, {62'600ms, 0ms}}},
        {"calm again after a long streak",
         {{0ms, 0ms}, {100ms, 1s}, {1'200ms, 2s}, {40s, 0ms}, {40'100ms, 1s}}},
    };
    for (const Case& c : cases) {
        ReloadBackoff backoff;
        auto start = ReloadBackoff::Clock::time_point() + 1h;
        for (const auto& [at, delay] : c.terminations)
            EXPECT_EQ(backoff.next(start + at), delay)
                << c.name << ", termination at " << at.count();
    }
}

TEST(ReloadBackoff, NeverWaitsLongerThanItsLimit) {
    ReloadBackoff backoff;
    auto now = ReloadBackoff::Clock::time_point() + 1h;
    // Ending 10ms after every reload never counts as calm, so the streak runs on far past the
    // point where unbounded doubling would overflow.
    for (int i = 0; i < 1000; ++i) {
        auto delay = backoff.next(now);
        EXPECT_LE(delay, ReloadBackoff::kLongestDelay);
        now += delay + 10ms;
    }
    EXPECT_EQ(backoff.next(now), ReloadBackoff::kLongestDelay);
}

}  // namespace
}  // namespace quillmark::testing
