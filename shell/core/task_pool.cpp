#include "shell/core/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.hpp"

namespace quillmark::shell {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    size_t thread_limit = 0;
    size_t queue_limit = 0;
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;
};

namespace {

void work(std::shared_ptr<TaskPool::State> state) {
    std::unique_lock lock(state->mutex);
    while (true) {
        ++state->idle;
        state->ready.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->stopping) break;
        std::function<void()> task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            log::error("a task of the shell's pool ended with an exception");
        }
        // The task's captures go before the lock is taken again: their destructors may be
        // long (the last reference to something large) and must not hold up other workers.
        task = nullptr;
        lock.lock();
    }
    --state->threads;
}

}  // namespace

TaskPool::TaskPool(size_t threads, size_t queue_limit) : m_state(std::make_shared<State>()) {
    m_state->thread_limit = threads == 0 ? 1 : threads;
    m_state->queue_limit = queue_limit;
}

TaskPool::~TaskPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->queue);
    }
    m_state->ready.notify_all();
}

bool TaskPool::submit(std::function<void()> task) {
    std::unique_lock lock(m_state->mutex);
    if (m_state->stopping || m_state->queue.size() >= m_state->queue_limit) return false;
    m_state->queue.push_back(std::move(task));
    if (m_state->idle < m_state->queue.size() && m_state->threads < m_state->thread_limit) {
        try {
            std::thread(work, m_state).detach();
            ++m_state->threads;
        } catch (const std::system_error&) {
            // No new thread: the ones already running take the task in turn; with none, the
            // task cannot run at all.
            if (m_state->threads == 0) {
                m_state->queue.pop_back();
                return false;
            }
        }
    }
    lock.unlock();
    m_state->ready.notify_one();
    return true;
}

}  // namespace quillmark::shell
