#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/plugin.hpp"

namespace quillmark::shell {

// The registered plugins, in registration order: the shell's own first, then the application's.
class PluginHost {
  public:
    explicit PluginHost(std::vector<std::unique_ptr<Plugin>> plugins);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Initialises every plugin in order; the first failure ends it, naming the plugin.
    std::optional<std::string> initialize(const AppHandle& app);
    Plugin* find(std::string_view name) const;
    // The scripts plugins inject into every page, in registration order.
    std::vector<std::string> page_scripts() const;
    // Asks every plugin in registration order; the first "no" decides.
    bool allows_navigation(std::string_view webview_label, const Url& url) const;
    // Offers the click to every plugin in registration order; the first that takes it has it.
    bool take_link_click(const LinkClick& click) const;

  private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

}  // namespace quillmark::shell
