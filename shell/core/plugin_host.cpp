/*
 * Holds the plugins and puts each question to them in the order of the vector. Initialisation
 * stops at the first error, navigation at the first refusal and a link click at the first taker.
 * By contrast, find and page_scripts go through the whole list.
 */
#include "shell/core/plugin_host.hpp"

namespace quillmark::shell {

PluginHost::PluginHost(std::vector<std::unique_ptr<Plugin>> plugins)
    : m_plugins(std::move(plugins)) {}

PluginHost::~PluginHost() = default;

std::optional<std::string> PluginHost::initialize(const AppHandle& app) {
    for (auto& plugin : m_plugins) {
        // Plugins initialised before the failing one are not rolled back here.
        if (auto error = plugin->initialize(app))
            return "failed to initialise plugin `" + std::string(plugin->name()) + "`: " + *error;
    }
    return std::nullopt;
}

// The pointer stays owned by the host; null when no plugin has the name.
Plugin* PluginHost::find(std::string_view name) const {
    // Two plugins of one name: the later registration wins, as it always has.
    Plugin* found = nullptr;
    for (const auto& plugin : m_plugins) {
        if (plugin->name() == name) found = plugin.get();
    }
    return found;
}

std::vector<std::string> PluginHost::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& plugin : m_plugins) {
        if (std::string script = plugin->page_script(); !script.empty())
            scripts.push_back(std::move(script));
    }
    return scripts;
}

bool PluginHost::allows_navigation(std::string_view webview_label, const Url& url) const {
    for (const auto& plugin : m_plugins) {
        if (!plugin->allows_navigation(webview_label, url)) return false;
    }
    return true;
}

bool PluginHost::take_link_click(const LinkClick& click) const {
    // Plugins after the taker do not hear of the click.
    for (const auto& plugin : m_plugins) {
        if (plugin->takes_link_click(click)) return true;
    }
    return false;
}

}  // namespace quillmark::shell
