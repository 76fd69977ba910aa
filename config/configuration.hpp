#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/semver.hpp"
#include "config/window_definition.hpp"
#include "product/product.hpp"

namespace quillmark::config {

struct LocalFileAccess {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    // When set, the shell must leave the policy of pages it serves untouched.
    bool forbid_policy_modification = false;
    LocalFileAccess local_file_access;
    std::string bridge_pattern = "brownfield";
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> extra_response_headers;
};

struct AppSettings {
    SecuritySettings security;
    std::vector<WindowDefinition> windows;
    std::optional<std::string> tray_icon;
    bool private_platform_api = false;
    bool expose_global_api = false;
    bool toolkit_uses_identifier = false;
};

// The front end is either a URL or a directory whose files become the page store.
using FrontendLocation = std::variant<Url, std::string>;

struct BuildSettings {
    std::optional<Url> dev_url;
    FrontendLocation frontend = std::string("../dist");
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
    std::string minimum_system_version = "10.13";
};

struct Configuration {
    std::optional<std::string> schema;
    std::string product_name;
    std::optional<std::string> main_program_name;
    std::string version;
    std::string identifier;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    // Per-service settings by service name; empty, so every service runs with its defaults.
    std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string program_package_name;
};

inline constexpr std::string_view kProductName = product::kName;
inline constexpr std::string_view kVersionText = product::kVersion;
inline constexpr std::string_view kIdentifier = product::kIdentifier;

// The two windows the program ships: the splash window, then the hidden main window that loads
// the hosted application.
std::vector<WindowDefinition> shipped_window_definitions(const Url& hosted_application);

// Throws std::runtime_error when a compiled-in value fails to convert.
Configuration build_configuration(std::string_view hosted_application);
PackageInfo build_package_info();

}  // namespace quillmark::config
