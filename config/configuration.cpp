/*
 * Assembles the configuration and package data from compiled-in values and one argument, the
 * hosted application's address. That address is checked before anything is filled in, then becomes
 * the main window's page. Fields not set here keep the defaults of their structs. A bad address or
 * version text throws, so the caller never gets a half-filled result.
 */
#include "config/configuration.hpp"

#include <stdexcept>

namespace quillmark::config {

std::vector<WindowDefinition> shipped_window_definitions(const Url& hosted_application) {
    WindowDefinition splash;
    splash.label = std::string(product::kSplashLabel);
    splash.url = AppPath{"splash.html"};
    splash.title = std::string(kProductName);
    splash.width = 360;
    splash.height = 360;
    splash.center = true;
    splash.resizable = false;
    splash.decorations = false;
    splash.always_on_top = true;
    splash.visible = true;
    splash.focus = true;

    WindowDefinition main;
    main.label = std::string(product::kMainLabel);
    main.url = ExternalAddress{hosted_application};
    main.title = std::string(kProductName);
    main.width = 1280;
    main.height = 832;
    main.min_width = 960;
    main.min_height = 600;
    main.center = true;
    main.resizable = true;
    main.decorations = true;
    main.always_on_top = false;
    // Starts hidden, while the splash window, listed before it, is visible from the start.
    main.visible = false;
    main.focus = true;
    main.zoom_hotkeys_enabled = true;

    return {std::move(splash), std::move(main)};
}

Configuration build_configuration(std::string_view hosted_application) {
    auto hosted = parse_absolute_url(hosted_application);
    // The test for a failed parse comes first, so the scheme is read only from a parsed URL.
    if (!hosted || (hosted->scheme != "http" && hosted->scheme != "https")) {
        throw std::runtime_error("the hosted application address is not an absolute http(s) URL: " +
                                 std::string(hosted_application));
    }
    Configuration config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kVersionText);
    config.identifier = std::string(kIdentifier);
    config.app.windows = shipped_window_definitions(*hosted);
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    return config;
}

PackageInfo build_package_info() {
    auto version = SemanticVersion::parse(kVersionText);
    if (!version) throw std::runtime_error("the package version is not a semantic version");
    // The values are matched by position, and four of the five fields are strings, so a swapped
    // pair would still compile. The empty one is authors.
    return PackageInfo{std::string(kProductName), *version, "", std::string(product::kDescription),
                       "quill-mark-desktop"};
}

}  // namespace quillmark::config
