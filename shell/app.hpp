#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/events.hpp"
#include "shell/app_handle.hpp"
#include "shell/plugin.hpp"

namespace quillmark::shell {

class App;
class AppCore;
class Backend;

using PageLoadHook = std::function<void(WebView&, const PageLoadEvent&)>;
using SetupHook = std::function<std::optional<std::string>(App&)>;
using RunEventCallback = std::function<void(const AppHandle&, RunEvent&)>;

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
