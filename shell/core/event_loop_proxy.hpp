#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quillmark::shell {

// The order-keeping queue from any thread to the UI thread. Senders append under a lock; the
// first task that lands in an empty queue calls the waker, which schedules `drain` on the UI
// thread's loop. `drain` runs only what was queued before it started, so a task queued while
// draining (a close request posted from the UI thread, say) runs on a later turn of the loop.
class EventLoopProxy : public std::enable_shared_from_this<EventLoopProxy> {
  public:
    using Task = std::function<void()>;
    // Schedules a drain of the given proxy on the UI thread; called under the queue's lock.
    using Waker = std::function<void(std::weak_ptr<EventLoopProxy>)>;

    explicit EventLoopProxy(Waker waker);

    // Gives false once the event loop is gone; the task is then dropped.
    bool post(Task task);
    void drain();
    // Refuses further tasks and drops the queued ones.
    void close();

  private:
    std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_closed = false;
    Waker m_waker;
};

}  // namespace quillmark::shell
