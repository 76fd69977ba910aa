#include "opener/opener_plugin.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "bridge/scripts.hpp"
#include "opener/handler_address.hpp"
#include "shell/core/user_folders.hpp"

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

// A person's click on a link that asks for a new window. In a page admitted to open_url the
// interceptor's call has taken it already. Any other page (the hosted application among them) has
// the address opened by the desktop's default handler for it, as a browser would open it in a
// tab: only the person's click does it, never the page's script (its own open_url is refused,
// and window.open or a scripted click is no person's).
bool OpenerPlugin::takes_link_click(const shell::LinkClick& click) {
    static constexpr std::string_view kSchemes[] = {"http", "https", "mailto", "tel"};
    if (std::find(std::begin(kSchemes), std::end(kSchemes), click.url.scheme) == std::end(kSchemes))
        return false;
    if (click.page_admitted("plugin:opener|open_url")) return m_options.intercept_links;
    auto services = click.app.services();
    if (!services) return false;
    std::optional<std::string> address = handler_address(click.address);
    if (!address) {
        log::debug("a clicked link is no address its handler could be given: " + click.address);
        return true;
    }
    click.app.run_task([services, address = std::move(*address)] {
        if (auto failure = services->open_uri(address, std::nullopt))
            log::error("a clicked link could not be opened: " + *failure);
    });
    return true;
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
