#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A desktop of the test's own, for the real launch path: a handler application registered in
// the private XDG data and configuration homes as the default for web and mail addresses, for
// folders, and for Markdown files and shell scripts, which records every launch in a file; and a
// stand-in for the file manager's bus service on the session bus.
namespace quillmark::testing {

// One start of the test handler, as it saw itself.
struct Launch {
    std::vector<std::string> arguments;
    std::string standard_input, standard_output, standard_error;  // what fd 0, 1 and 2 lead to
    bool session_leader = false;                                  // started in a session of its own
};

class TestHandler {
  public:
    static constexpr const char* kDesktopId = "quillmark-test-handler.desktop";
    static constexpr const char* kName = "Quillmark Test Handler";

    // Installs the handler into $XDG_DATA_HOME and $XDG_CONFIG_HOME, once per process, before
    // anything asks the desktop for its applications; forgets earlier launches.
    TestHandler();

    std::vector<Launch> launches() const;
    // Waits up to `seconds` for at least `count` launches; gives what there is by then.
    std::vector<Launch> wait_for(size_t count, double seconds = 10) const;
    // Every launch started before the call, once each has recorded itself: a launch has its
    // process by the time the launching call returns, and that process ends only after writing
    // its record, so none running means none still to come. Waits up to `seconds` for them.
    std::vector<Launch> settled_launches(double seconds = 10) const;

  private:
    std::string m_folder;
};

// The processes whose parent is this process and that have ended without being waited for.
std::vector<int> zombie_children();

// org.freedesktop.FileManager1 on the session bus, on a connection and a thread of its own:
// records each ShowItems call and answers it.
class FileManagerStandIn {
  public:
    struct Call {
        std::vector<std::string> uris;
        std::string startup_id;
    };

    FileManagerStandIn();
    ~FileManagerStandIn();
    FileManagerStandIn(const FileManagerStandIn&) = delete;
    FileManagerStandIn& operator=(const FileManagerStandIn&) = delete;

    std::vector<Call> calls() const;

    // Whether the session bus would start a file manager of its own for the name.
    static bool activatable();

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace quillmark::testing
