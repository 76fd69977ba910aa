#include "shell/core/app.hpp"

#include <exception>
#include <string>

#include "base/fatal.hpp"
#include "shell/core/app_core.hpp"

namespace quillmark::shell {

App::App(std::shared_ptr<AppCore> core, std::unique_ptr<Backend> backend)
    : m_core(std::move(core)), m_backend(std::move(backend)) {}

App::~App() {
    m_core->detach();
}

AppHandle App::handle() const {
    return m_core->handle();
}

namespace {

[[noreturn]] void setup_failed(const std::string& reason) {
    fatal(kLaunchFailureStatus, "Failed to setup app: " + reason);
}

}  // namespace

int App::run() {
    int platform_status = m_backend->run([this] {
        // However the window set-up pass or the set-up hook fails, the process ends with the
        // report: an exception left to the toolkit's guard would leave it running without its
        // windows.
        try {
            if (auto error = m_core->create_windows()) setup_failed(*error);
            if (auto setup = m_core->take_setup()) {
                if (auto error = setup(*this)) setup_failed(*error);
            }
        } catch (const std::exception& e) {
            setup_failed(e.what());
        } catch (...) {
            setup_failed("an unknown exception");
        }
    });
    m_core->ui().proxy().close();
    m_core->report_exit();
    return platform_status != 0 ? platform_status : m_core->exit_code();
}

}  // namespace quillmark::shell
