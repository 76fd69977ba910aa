/*
 * Runs the backend's event loop, creating the windows and then calling the set-up hook from inside
 * it, and gives the exit status once the loop ends.
 */
#include "shell/app.hpp"

#include "base/fatal.hpp"
#include "shell/app_core.hpp"

namespace quillmark::shell {

App::App(std::shared_ptr<AppCore> core, std::unique_ptr<Backend> backend)
    : m_core(std::move(core)), m_backend(std::move(backend)) {}

App::~App() {
    // Runs before the members are destroyed, so the backend still exists while the core detaches.
    m_core->detach();
}

AppHandle App::handle() const {
    return m_core->handle();
}

int App::run() {
    m_backend->run([this] {
        if (auto error = m_core->create_windows())
            fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        // Comes after window creation, so the hook starts with that pass already successful.
        if (auto setup = m_core->take_setup()) {
            if (auto error = setup(*this))
                fatal(kLaunchFailureStatus, "Failed to setup app: " + *error);
        }
    });
    m_core->ui().proxy().close();
    m_core->report_exit();
    return m_core->exit_code();
}

}  // namespace quillmark::shell
