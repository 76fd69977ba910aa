/*
 * Gathers the backend, plugins and hooks of an application and turns them into a runnable App. The
 * setters return the builder so that calls chain; build then moves everything gathered into a
 * shared AppCore, which the App holds together with the backend. run wraps build and ends the
 * process.
 */
#include "shell/core/builder.hpp"

#include <cstdlib>

#include "base/fatal.hpp"
#include "shell/core/app_core.hpp"
#include "shell/permissions/page_permissions.hpp"

namespace quillmark::shell {
namespace {

BackendSettings backend_settings(const config::Context& context) {
    return BackendSettings{context.config.identifier, context.config.product_name,
                           context.page_store, context.default_window_icon,
                           application_origins(context.config.app.windows)};
}

}  // namespace

Builder::Builder(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {
    // Made before any window exists, once per launch; without it no page could be trusted.
    std::string error;
    m_invoke_key = bridge::InvokeKey::generate(error);
    if (!m_invoke_key) fatal(kStartupFailureStatus, "failed to create the invoke key: " + error);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
    m_page_load = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_run_event(RunEventCallback callback) {
    m_run_event = std::move(callback);
    return *this;
}

Builder::Built Builder::build(config::Context context) {
    if (!m_backend || !m_invoke_key) return {nullptr, "the builder has already been used"};
    // The settings are read from the context here, before it is moved into the core below.
    if (auto error = m_backend->initialize(backend_settings(context))) return {nullptr, *error};
    auto core = std::make_shared<AppCore>(
        std::move(context), std::move(*m_invoke_key),
        AppCore::Hooks{std::move(m_page_load), std::move(m_setup), std::move(m_run_event)},
        *m_backend, std::move(m_plugins));
    // Moving the key out leaves the optional engaged, so this reset is what makes a second build
    // fail the check at the top.
    m_invoke_key.reset();
    // The core and this reference refer to the backend object itself, which keeps its address when
    // the unique_ptr moves into the App.
    Backend& backend = *m_backend;
    auto app = std::make_unique<App>(core, std::move(m_backend));
    if (auto error = core->install_menu())
        return {nullptr, "failed to install the menu: " + *error};
    if (auto error = core->initialize_plugins()) return {nullptr, *error};
    if (auto error = backend.register_instance()) return {nullptr, *error};
    return {std::move(app), {}};
}

std::string Builder::run(config::Context context) {
    auto built = build(std::move(context));
    if (!built.app) return built.error;
    int status = built.app->run();
    // std::exit does not destroy local objects, so the app is torn down before it.
    built.app.reset();
    std::exit(status);
}

}  // namespace quillmark::shell
