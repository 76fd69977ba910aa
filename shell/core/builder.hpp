#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invoke_key.hpp"
#include "config/context.hpp"
#include "shell/core/app.hpp"
#include "shell/core/backend.hpp"
#include "shell/core/hooks.hpp"
#include "shell/core/plugin.hpp"

namespace quillmark::shell {

class Builder {
  public:
    // The platform's backend is chosen where the program is put together: the shell itself knows
    // none.
    explicit Builder(std::unique_ptr<Backend> backend);

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Called on the UI thread for every page-load event of every web view.
    Builder& on_page_load(PageLoadHook hook);
    // Called once on the UI thread, right after the window set-up pass.
    Builder& setup(SetupHook hook);
    Builder& on_run_event(RunEventCallback callback);

    struct Built {
        std::unique_ptr<App> app;
        std::string error;  // set when `app` is null
    };
    // Installs the default application menu, builds the event loop, initialises the plugins and
    // settles whether this launch is the application's running instance; no window exists yet.
    Built build(config::Context context);
    // Builds and runs, then ends the process with the exit status. Comes back only with the
    // error of the build phase.
    std::string run(config::Context context);

  private:
    std::unique_ptr<Backend> m_backend;
    std::optional<bridge::InvokeKey> m_invoke_key;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    PageLoadHook m_page_load;
    SetupHook m_setup;
    RunEventCallback m_run_event;
};

}  // namespace quillmark::shell
