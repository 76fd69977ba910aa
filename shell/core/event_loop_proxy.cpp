#include "shell/core/event_loop_proxy.hpp"

#include <exception>
#include <string>

#include "base/log.hpp"

namespace quillmark::shell {

EventLoopProxy::EventLoopProxy(Waker waker) : m_waker(std::move(waker)) {}

bool EventLoopProxy::post(Task task) {
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        wake = m_queue.empty();
        m_queue.push_back(std::move(task));
        // The waker only schedules a drain; calling it under the lock keeps a concurrent close()
        // from racing with a drain that is being scheduled.
        if (wake) m_waker(weak_from_this());
    }
    return true;
}

void EventLoopProxy::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
    }
    // Each task on its own: one that fails must not take the rest of the batch (a close
    // request, a reply to a page) down with it.
    for (Task& task : batch) {
        try {
            task();
        } catch (const std::exception& e) {
            log::error(std::string("a task sent to the UI thread failed: ") + e.what());
        } catch (...) {
            log::error("a task sent to the UI thread failed");
        }
    }
}

void EventLoopProxy::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
    }
}

}  // namespace quillmark::shell
