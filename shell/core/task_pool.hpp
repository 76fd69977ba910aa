#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quillmark::shell {

// A few worker threads for commands that block (launching a program, a call on the session
// bus), so that the UI thread never waits for them. Both the number of threads and the number
// of tasks waiting for one are bounded: a page cannot grow the program by sending requests
// faster than they are carried out.
//
// Threads start when work arrives and are never joined: a task stuck in a system call must not
// hold up the end of the application. When the pool goes, tasks that have not started are
// dropped, and each thread ends after the task it is running.
class TaskPool {
  public:
    TaskPool(size_t threads, size_t queue_limit);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Thread-safe. False, and `task` dropped unrun, when the queue is full or the pool is going.
    // An exception that leaves a task is swallowed: it must not end the worker.
    bool submit(std::function<void()> task);

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

}  // namespace quillmark::shell
