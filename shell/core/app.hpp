#pragma once

#include <memory>

#include "shell/core/app_handle.hpp"

namespace quillmark::shell {

class AppCore;
class Backend;

// The built application: windows are created when the loop reports the launch.
class App {
  public:
    App(std::shared_ptr<AppCore> core, std::unique_ptr<Backend> backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppHandle handle() const;
    // Runs the event loop on the calling thread until the application ends, and gives the exit
    // status. A failing window set-up pass or set-up hook, by an error or an exception, ends the
    // process with its report.
    int run();

  private:
    std::shared_ptr<AppCore> m_core;
    std::unique_ptr<Backend> m_backend;
};

}  // namespace quillmark::shell
