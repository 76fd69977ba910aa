#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "opener/commands.hpp"
#include "shell/core/plugin.hpp"

namespace quillmark::opener {

// The plugin "opener": open_url, open_path and reveal_item_in_dir, each run on the shell's
// worker threads, and the link-click interceptor in every page.
class OpenerPlugin final : public shell::Plugin {
  public:
    struct Options {
        // Link clicks that ask for a new window go to open_url instead of the web view.
        bool intercept_links = true;
    };

    explicit OpenerPlugin(Options options);

    std::string_view name() const override { return "opener"; }
    // Reads the opener's settings and scopes from the application context.
    std::optional<std::string> initialize(const shell::AppHandle& app) override;
    std::string page_script() const override;
    bool takes_link_click(const shell::LinkClick& click) override;
    bool invoke(shell::Invocation& call, const shell::Responder& respond) override;

  private:
    Options m_options;
    std::shared_ptr<Opener> m_opener;
};

// Reads the opener's plugin settings, {"requireLiteralLeadingDot": boolean}, all optional;
// gives the reason when they cannot be read.
std::optional<std::string> read_settings(const nlohmann::json* settings, Settings& into);

}  // namespace quillmark::opener
