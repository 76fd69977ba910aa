#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url.hpp"

namespace quillmark::config {

// What a web view loads: an http(s) address loaded unchanged, an address on any other scheme,
// or a path inside the page store served through the local scheme.
struct ExternalAddress {
    Url url;
    bool operator==(const ExternalAddress&) const = default;
};
struct CustomSchemeAddress {
    Url url;
    bool operator==(const CustomSchemeAddress&) const = default;
};
struct AppPath {
    std::string path;
    bool operator==(const AppPath&) const = default;
};
using PageAddress = std::variant<ExternalAddress, CustomSchemeAddress, AppPath>;

PageAddress parse_page_address(std::string_view text);
std::string to_string(const PageAddress& address);

struct Color {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color&) const = default;
};

struct Position {
    double x = 0, y = 0;
    bool operator==(const Position&) const = default;
};

// A margin kept between the window and the edge of the screen's work area, in physical pixels.
struct OverflowMargin {
    uint32_t width = 0, height = 0;
    bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
    bool operator==(const WindowEffects&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

inline constexpr std::string_view kDefaultWindowTitle = "Untitled";

// One window and its web view, as the shell creates them. Field order and defaults follow the
// configuration format; fields the platform cannot honour are still carried.
struct WindowDefinition {
    std::string label = "main";
    bool create = true;
    PageAddress url = AppPath{"index.html"};
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = std::string(kDefaultWindowTitle);
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<Position> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;

    bool operator==(const WindowDefinition&) const = default;
};

// Letters, digits, "-", "/", ":" and "_" only.
bool is_valid_label(std::string_view label);

inline constexpr std::string_view kInvalidLabelMessage =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

struct ReadResult {
    std::optional<WindowDefinition> definition;
    std::string error;  // set when `definition` is empty; names the offending key
};

// Reads a definition from its key/value form: a JSON object with camelCase keys (each key of
// two or more words also in hyphenated lower case). Keys left out take their defaults; an
// unknown key, a key given twice under any of its spellings, or a value of the wrong type make
// the definition invalid.
ReadResult read_window_definition(std::string_view json_text);

// Every spelling the reader accepts, canonical key first; for documentation and tests.
std::vector<std::vector<std::string>> window_definition_keys();

}  // namespace quillmark::config
