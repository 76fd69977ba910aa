#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmark::testing {

// org.freedesktop.Notifications on the session bus, on a connection and a thread of its own, as
// a desktop's notification server: records what it is asked to show and to close, and reports
// a click on a notification when the test says so.
class NotificationServer {
  public:
    struct Notification {
        uint32_t id = 0;
        uint32_t replaces = 0;
        std::string application, summary, body, desktop_entry;
        std::vector<std::string> actions;
    };

    NotificationServer();  // throws std::runtime_error when the name cannot be had
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<Notification> shown() const;
    std::vector<uint32_t> closed() const;
    // As a person's click on the notification's body: its default action invoked.
    void click(uint32_t id);

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace quillmark::testing
