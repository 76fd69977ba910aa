#include "shell/core/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at until the test opens it.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [&] { return m_open; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Waits until `condition` holds, for at most five seconds.
template <typename Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TaskPool, RunsTasksOffTheCallingThreadOnAtMostItsThreads) {
    shell::TaskPool pool(2, 16);
    auto gate = std::make_shared<Gate>();
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pool.submit([&, gate] {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            gate->wait();
            --running;
            ++done;
        }));
    }
    ASSERT_TRUE(eventually([&] { return running == 2; }));
    gate->open();
    ASSERT_TRUE(eventually([&] { return done == 8; }));
    EXPECT_EQ(most, 2);
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(TaskPool, RefusesTasksBeyondItsQueueAndTakesMoreOnceItDrains) {
    shell::TaskPool pool(1, 3);
    auto gate = std::make_shared<Gate>();
    std::atomic<int> done{0};
    std::atomic<bool> started{false};
    ASSERT_TRUE(pool.submit([gate, &done, &started] {
        started = true;
        gate->wait();
        ++done;
    }));
    // Once the worker has taken the first task, three more fit in the queue.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_TRUE(pool.submit([&done] { ++done; }));
    EXPECT_TRUE(pool.submit([&done] { ++done; }));
    EXPECT_TRUE(pool.submit([&done] { ++done; }));
    EXPECT_FALSE(pool.submit([&done] { ++done; }));
    gate->open();
    ASSERT_TRUE(eventually([&] { return done == 4; }));
    EXPECT_TRUE(pool.submit([&done] { ++done; }));
    EXPECT_TRUE(eventually([&] { return done == 5; }));
}

TEST(TaskPool, AnExceptionLeavesTheWorkerRunning) {
    shell::TaskPool pool(1, 4);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("a failing task"); }));
    ASSERT_TRUE(pool.submit([] { throw 7; }));
    ASSERT_TRUE(pool.submit([&] { ran = true; }));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(TaskPool, GoingDoesNotWaitForARunningTaskAndDropsTheWaitingOnes) {
    auto gate = std::make_shared<Gate>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto waiting = std::make_shared<int>(0);
    std::atomic<bool> waiting_ran{false};
    {
        shell::TaskPool pool(1, 4);
        ASSERT_TRUE(pool.submit([gate, started, finished] {
            *started = true;
            gate->wait();
            *finished = true;
        }));
        ASSERT_TRUE(eventually([&] { return started->load(); }));
        ASSERT_TRUE(pool.submit([waiting, &waiting_ran] { waiting_ran = true; }));
        EXPECT_EQ(waiting.use_count(), 2);
    }
    // The pool is gone while its task still runs; what waited was dropped with its captures.
    EXPECT_FALSE(finished->load());
    EXPECT_EQ(waiting.use_count(), 1);
    gate->open();
    EXPECT_TRUE(eventually([&] { return finished->load(); }));
    // No quiet period needed: the waiting task's captures were already released above, so the
    // task itself is gone and nothing is left that could still run it.
    EXPECT_FALSE(waiting_ran);
}

}  // namespace
}  // namespace quillmark::testing
