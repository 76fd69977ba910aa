#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/configuration.hpp"
#include "config/icon.hpp"
#include "config/permissions.hpp"

namespace quillmark::pages {
class PageStore;
}

namespace quillmark::config {

// Everything the shell needs, built once before any window exists and read-only afterwards.
struct Context {
    Configuration config;
    const pages::PageStore* page_store = nullptr;
    RgbaImage default_window_icon;
    std::optional<RgbaImage> app_icon;
    PackageInfo package;
    CommandPermissions permissions;
    std::optional<std::string> global_scripts;
};

}  // namespace quillmark::config
