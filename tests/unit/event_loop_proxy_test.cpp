/*
 * Drives EventLoopProxy without a real event loop: post() queues tasks, the wake-up callback
 * merely counts, and the test thread calls drain() to run what is queued. The tests fix when a
 * wake-up is due, which tasks a drain runs, and what closing or a throwing task does to the queue.
 */
#include "shell/core/event_loop_proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"

namespace quillmark::shell {
namespace {

// Stands in for an event loop: counts the wake-ups; the test drains by hand.
struct FakeLoop {
    // Atomic because post() is called from several threads at once and may run the callback on any
    // of them.
    std::atomic<int> wakes{0};
    std::shared_ptr<EventLoopProxy> proxy =
        std::make_shared<EventLoopProxy>([this](std::weak_ptr<EventLoopProxy>) { ++wakes; });
};

TEST(EventLoopProxy, KeepsOrderAcrossThreadsAndWakesOncePerBatch) {
    FakeLoop loop;
    std::vector<std::pair<int, int>> seen;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                loop.proxy->post([&seen, t, i] { seen.emplace_back(t, i); });
        });
    }
    // Joining before the drain keeps all 2000 tasks in one batch, hence one wake-up, and lets the
    // tasks fill seen without a lock.
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(loop.wakes, 1);
    loop.proxy->drain();
    ASSERT_EQ(seen.size(), size_t{kThreads * kEach});
    std::vector<int> next(kThreads, 0);
    // Senders may interleave, so order is checked per sender: (0,0), (2,0), (0,1) passes, (0,1),
    // (0,0) does not.
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "sender " << t;
}

TEST(EventLoopProxy, TaskQueuedWhileDrainingRunsOnTheNextTurn) {
    FakeLoop loop;
    std::vector<std::string> seen;
    loop.proxy->post([&] {
        seen.push_back("first");
        loop.proxy->post([&] { seen.push_back("queued from the loop"); });
        seen.push_back("first done");
    });
    loop.proxy->drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first done"}));
    // One wake-up for the first post, and another for the task posted during the drain, which
    // would otherwise wait unnoticed.
    EXPECT_EQ(loop.wakes, 2);
    loop.proxy->drain();
    EXPECT_EQ(seen.back(), "queued from the loop");
}

TEST(EventLoopProxy, RefusesTasksOnceClosed) {
    FakeLoop loop;
    bool ran = false;
    EXPECT_TRUE(loop.proxy->post([&] { ran = true; }));
    loop.proxy->close();
    EXPECT_FALSE(loop.proxy->post([&] { ran = true; }));
    loop.proxy->drain();
    // Closing also discards the task accepted before it.
    EXPECT_FALSE(ran);
}

// A failing task is one task lost, not the batch: a close request or a page's reply queued after
// it still runs, and the failure is logged.
TEST(EventLoopProxy, ATaskThatThrowsLeavesTheRestOfItsBatch) {
    FakeLoop loop;
    std::vector<std::string> logged;
    log::set_sink([&](log::Level, std::string_view text) { logged.emplace_back(text); });
    std::vector<std::string> seen;
    loop.proxy->post([&] { seen.push_back("before"); });
    loop.proxy->post([] { throw std::runtime_error("broken"); });
    loop.proxy->post([] { throw 7; });
    loop.proxy->post([&] { seen.push_back("close request"); });
    loop.proxy->drain();
    // The sink refers to the local logged, so it is removed before the ASSERT below can leave the
    // test early.
    log::set_sink(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "close request"}));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("broken"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace quillmark::shell
