#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmark::testing {

// A stand-in for the desktop's session manager (org.gnome.SessionManager) on the session bus:
// applications register with it as clients, and it can end the session as logging out does,
// asking every client first (QueryEndSession) and then telling it to end (EndSession). Runs on
// a thread and a bus connection of its own for as long as the object lives.
class SessionManagerStandIn {
  public:
    SessionManagerStandIn();  // throws std::runtime_error when it cannot take the name
    ~SessionManagerStandIn();
    SessionManagerStandIn(const SessionManagerStandIn&) = delete;
    SessionManagerStandIn& operator=(const SessionManagerStandIn&) = delete;

    // The application ids that registered, in order.
    std::vector<std::string> clients() const;
    // What the clients answered to QueryEndSession and EndSession: "true" or "false" each,
    // followed by the reason they gave, if any.
    std::vector<std::string> responses() const;
    // Ends the session for the clients registered as `app_id`, as logging out does: asks them
    // whether the session may end, waits for their answers, then tells them it ends. (Other
    // clients on the bus, the accessibility bus launcher say, are left alone.)
    void end_session(const std::string& app_id);

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace quillmark::testing
