#pragma once

#include <sys/types.h>

#include <string>

namespace quillmark::testing {

// What a test process needs around it when nothing provides it: a virtual display when DISPLAY
// is unset, and a D-Bus session bus of its own when none is named. Both end with the object.
// Under `./dev test` both exist already and nothing is started.
class PrivateSession {
  public:
    PrivateSession();
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

  private:
    pid_t m_display = -1;
    pid_t m_bus = -1;
};

}  // namespace quillmark::testing
