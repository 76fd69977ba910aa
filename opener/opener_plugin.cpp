/*
 * Connects the opener's commands to the application shell. initialize() turns the configuration
 * into one shared Opener and must succeed before invoke() can take a command; invoke() then queues
 * the work on a worker and answers the page through the responder, with a result or with the
 * failure's text.
 */
#include "opener/opener_plugin.hpp"

#include "bridge/scripts.hpp"
#include "shell/user_folders.hpp"

namespace quillmark::opener {

OpenerPlugin::OpenerPlugin(Options options) : m_options(options) {}

std::optional<std::string> read_settings(const nlohmann::json* settings, Settings& into) {
    // Missing and null settings both leave the defaults in `into` as they are.
    if (!settings || settings->is_null()) return std::nullopt;
    if (!settings->is_object()) return std::string("the opener's settings are not an object");
    for (const auto& [key, value] : settings->items()) {
        if (key != "requireLiteralLeadingDot")
            return "the opener's settings have an unknown key `" + key + "`";
        if (!value.is_boolean())
            return std::string("the opener's `requireLiteralLeadingDot` is not a boolean");
        into.literal_leading_dot = value.get<bool>();
    }
    return std::nullopt;
}

std::optional<std::string> OpenerPlugin::initialize(const shell::AppHandle& app) {
    const config::Context& context = app.context();
    Settings settings;
    auto configured = context.config.plugins.find("opener");
    if (auto error = read_settings(
            configured == context.config.plugins.end() ? nullptr : &configured->second, settings))
        return error;
    // The identifier is captured by value because this function is called later, when a scope is
    // first read, and the context may be gone by then.
    settings.variables = [identifier = context.config.identifier](std::string_view variable) {
        return shell::folders::base_directory_variable(variable, identifier);
    };
    const config::CommandPermissions& permissions = context.permissions;
    auto global = permissions.global_scopes.find(name());
    // A copy of what the commands may read: they run on workers that can outlive the context.
    m_opener = std::make_shared<Opener>(
        global == permissions.global_scopes.end() ? config::Scope{} : global->second,
        permissions.command_scopes, std::move(settings), app.services());
    return std::nullopt;
}

std::string OpenerPlugin::page_script() const {
    return m_options.intercept_links ? std::string(bridge::scripts::kLinkInterceptor)
                                     : std::string();
}

bool OpenerPlugin::invoke(shell::Invocation& call, const shell::Responder& respond) {
    // Refused before anything is moved out of the call, so the caller still has it whole.
    if (!Opener::knows(call.command)) return false;
    if (!m_opener) throw bridge::CommandError("the opener has not been initialised");
    // The task holds nothing of the application: only the opener's own state, the request's
    // arguments and grants, and the way back to the page.
    auto task = [opener = m_opener, command = call.command, args = std::move(call.args),
                 grants = std::move(call.grants), respond] {
        // Exceptions are turned into a response here, on the worker; one that escaped would leave
        // the page without an answer.
        try {
            opener->run(command, args, grants);
            respond(bridge::BridgeResponse::ok(nullptr));
        } catch (const bridge::CommandError& failure) {
            respond(bridge::BridgeResponse::fail(failure.value));
        } catch (const std::exception& failure) {
            respond(bridge::BridgeResponse::fail(failure.what()));
        }
    };
    // The task holds its own copy of `respond`, so this one still works after the move. A full
    // queue counts as handled: the page has had its answer, hence true below.
    if (!call.app.run_task(std::move(task)))
        respond(bridge::BridgeResponse::fail("too many commands are waiting to run"));
    return true;
}

}  // namespace quillmark::opener
