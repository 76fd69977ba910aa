#include "shell/offline_retry.hpp"

#include <gtest/gtest.h>

namespace quillmark::shell {
namespace {

using namespace std::chrono_literals;
using Clock = OfflineRetry::Clock;

TEST(OfflineRetry, WaitsOneSecondThenTwiceAsLongUpToThirtySeconds) {
    OfflineRetry retry;
    Clock::time_point now{};
    std::vector<long long> delays;
    for (int i = 0; i < 8; ++i) {
        retry.load_started(now);
        auto delay = retry.failed(now);
        ASSERT_TRUE(delay);
        delays.push_back(delay->count());
        EXPECT_FALSE(retry.timer_due(now + *delay - 1ms));
        now += *delay;
        EXPECT_TRUE(retry.timer_due(now));
    }
    EXPECT_EQ(delays, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

TEST(OfflineRetry, TriesAtOnceWhenTheNetworkReturnsOrTheWindowComesForwardAfterAPause) {
    OfflineRetry retry;
    Clock::time_point start{};
    EXPECT_FALSE(retry.network_back()) << "nothing has failed";
    retry.load_started(start);
    EXPECT_FALSE(retry.network_back()) << "a load is under way";
    retry.failed(start);
    EXPECT_TRUE(retry.network_back());
    EXPECT_FALSE(retry.focused(start + 4999ms));
    EXPECT_TRUE(retry.focused(start + 5s));
    retry.load_started(start + 5s);
    EXPECT_FALSE(retry.network_back()) << "one attempt at a time";
    EXPECT_FALSE(retry.timer_due(start + 1h));
    retry.loaded();
    EXPECT_FALSE(retry.failed(start + 6s)) << "a later failure is the page's own";
    EXPECT_FALSE(retry.network_back());
    EXPECT_FALSE(retry.focused(start + 1h));
}

TEST(OfflineRetry, EveryFailureHasAReasonInPlainWords) {
    for (auto failure :
         {NetworkFailure::Offline, NetworkFailure::NameNotFound, NetworkFailure::Refused,
          NetworkFailure::NoAnswer, NetworkFailure::Secure, NetworkFailure::Other}) {
        std::string_view reason = failure_reason(failure);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.back(), '.');
    }
    EXPECT_EQ(failure_reason(NetworkFailure::Offline), "You are offline.");
    EXPECT_EQ(failure_reason(NetworkFailure::NoAnswer), "The server did not answer.");
}

}  // namespace
}  // namespace quillmark::shell
