#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "shell/core/event_loop_proxy.hpp"

namespace quillmark::shell {

// The UI thread and the way to it. Cheap to copy; a copy stays safe to use after the
// application is gone (posting then fails).
class UiThread {
  public:
    UiThread(std::thread::id id, std::shared_ptr<EventLoopProxy> proxy)
        : m_id(id), m_proxy(std::move(proxy)) {}

    bool is_current() const { return std::this_thread::get_id() == m_id; }
    // Queues `task`, in order with every other message, even from the UI thread. False once the
    // event loop is gone.
    bool post(std::function<void()> task) const { return m_proxy->post(std::move(task)); }
    // Runs `task` at once on the UI thread, queues it from any other thread.
    bool run(std::function<void()> task) const {
        if (is_current()) {
            task();
            return true;
        }
        return post(std::move(task));
    }
    EventLoopProxy& proxy() const { return *m_proxy; }

  private:
    std::thread::id m_id;
    std::shared_ptr<EventLoopProxy> m_proxy;
};

}  // namespace quillmark::shell
