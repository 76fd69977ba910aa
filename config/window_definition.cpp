/*
 * Reads a window definition from JSON text by way of a table. kKeys ties each key to a function
 * that checks one value and stores it, and spellings() leads from an accepted spelling to its
 * table entry. read_window_definition gathers the object's keys during parsing, looks each one up,
 * refuses unknown and repeated keys, and hands the value to the entry's function. Fields whose
 * keys are left out are not touched and so keep the defaults of WindowDefinition. The first error
 * ends the read, and the partly filled definition is dropped.
 */
#include "config/window_definition.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.hpp"

namespace quillmark::config {
namespace {

using json = nlohmann::json;
using Def = WindowDefinition;
// Reads one value into the definition; gives an error text without the key when the value has
// the wrong type or form.
using Assign = std::optional<std::string> (*)(Def&, const json&);

// The field is a template argument, so every instance has the plain signature of Assign and fits
// into kKeys as a function pointer. The readers must test the type before calling get, which
// throws on a mismatch.
template <auto Member>
std::optional<std::string> read_bool(Def& d, const json& v) {
    if (!v.is_boolean()) return "expected a boolean";
    d.*Member = v.get<bool>();
    return std::nullopt;
}

template <auto Member>
std::optional<std::string> read_optional_bool(Def& d, const json& v) {
    // Null leaves the field at its default, an empty optional, so it means the same as leaving the
    // key out. The readers for plain fields refuse null instead.
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) return "expected a boolean";
    d.*Member = v.get<bool>();
    return std::nullopt;
}

template <auto Member>
std::optional<std::string> read_number(Def& d, const json& v) {
    // Integers and fractions both pass, so 800 and 800.5 are each stored as a double.
    if (!v.is_number()) return "expected a number";
    d.*Member = v.get<double>();
    return std::nullopt;
}

template <auto Member>
std::optional<std::string> read_optional_number(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) return "expected a number";
    d.*Member = v.get<double>();
    return std::nullopt;
}

template <auto Member>
std::optional<std::string> read_text(Def& d, const json& v) {
    if (!v.is_string()) return "expected a string";
    d.*Member = v.get<std::string>();
    return std::nullopt;
}

template <auto Member>
std::optional<std::string> read_optional_text(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) return "expected a string";
    d.*Member = v.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_url(Def& d, const json& v) {
    if (!v.is_string()) return "expected a string";
    // Any string is accepted, because text that is not an absolute URL becomes an AppPath.
    d.url = parse_page_address(v.get<std::string>());
    return std::nullopt;
}

std::optional<std::string> read_proxy_url(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) return "expected a string";
    auto url = parse_absolute_url(v.get<std::string>());
    // Unlike read_url, there is no path to fall back on, so text that does not parse is an error.
    if (!url) return "expected an absolute URL";
    d.proxy_url = std::move(*url);
    return std::nullopt;
}

std::optional<uint8_t> byte_value(const json& v) {
    // The library marks only non-negative integers as unsigned, which shuts out -1 and 1.0. The
    // range is tested on the 64-bit value, since narrowing first would turn 256 into 0.
    if (!v.is_number_unsigned() || v.get<uint64_t>() > 255) return std::nullopt;
    return static_cast<uint8_t>(v.get<uint64_t>());
}

// A colour is "#rrggbb", "#rrggbbaa", or an array of three or four bytes.
std::optional<Color> parse_color(const json& v) {
    Color color;
    if (v.is_string()) {
        std::string text = v.get<std::string>();
        // One "#" and three or four pairs of digits make 7 or 9 characters; the short form "#rgb"
        // is refused.
        if (text.size() != 7 && text.size() != 9) return std::nullopt;
        if (text[0] != '#') return std::nullopt;
        // Alpha starts at 255, so a colour given without it is opaque.
        uint8_t parts[4] = {0, 0, 0, 255};
        // i steps over the pairs while k counts the components: "#ff8000" is read at 1, 3 and 5
        // and gives 255, 128, 0 with alpha 255.
        for (size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
            std::string pair = text.substr(i, 2);
            // std::stoi would throw on "zz" and would accept a sign or a leading space, as in
            // "+f", so both characters are checked before it runs. The cast is needed because
            // isxdigit is undefined for negative char values.
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                !std::isxdigit(static_cast<unsigned char>(pair[1])))
                return std::nullopt;
            parts[k] = static_cast<uint8_t>(std::stoi(pair, nullptr, 16));
        }
        return Color{parts[0], parts[1], parts[2], parts[3]};
    }
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return std::nullopt;
    uint8_t parts[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < v.size(); ++i) {
        auto byte = byte_value(v[i]);
        if (!byte) return std::nullopt;
        parts[i] = *byte;
    }
    color = Color{parts[0], parts[1], parts[2], parts[3]};
    return color;
}

std::optional<std::string> read_background_color(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    auto color = parse_color(v);
    if (!color) return "expected a colour as \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]";
    d.background_color = *color;
    return std::nullopt;
}

std::optional<Position> parse_position(const json& v) {
    // Two members, both of them named here, leave no room for an extra one.
    if (!v.is_object() || v.size() != 2 || !v.contains("x") || !v.contains("y")) return {};
    if (!v["x"].is_number() || !v["y"].is_number()) return {};
    return Position{v["x"].get<double>(), v["y"].get<double>()};
}

std::optional<std::string> read_traffic_light_position(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    auto position = parse_position(v);
    if (!position) return "expected a position {\"x\": number, \"y\": number}";
    d.traffic_light_position = *position;
    return std::nullopt;
}

std::optional<std::string> read_prevent_overflow(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_boolean()) {
        // False is stored as a value of its own, which keeps it distinct from null or a missing
        // key, where the optional stays empty.
        d.prevent_overflow = v.get<bool>();
        return std::nullopt;
    }
    // The upper limit makes the later conversion to uint32_t lossless; a negative or fractional
    // size fails the unsigned test.
    auto whole = [](const json& n) {
        return n.is_number_unsigned() && n.get<uint64_t>() <= UINT32_MAX;
    };
    if (v.is_object() && v.size() == 2 && v.contains("width") && v.contains("height") &&
        whole(v["width"]) && whole(v["height"])) {
        d.prevent_overflow =
            OverflowMargin{v["width"].get<uint32_t>(), v["height"].get<uint32_t>()};
        return std::nullopt;
    }
    return "expected a boolean or a margin {\"width\": integer, \"height\": integer}";
}

std::optional<std::string> read_window_effects(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    const char* form =
        "expected {\"effects\": [string], \"state\"?: string, \"radius\"?: number, \"color\"?: "
        "colour}";
    // "effects" is the one required member, though its array may be empty.
    if (!v.is_object() || !v.contains("effects") || !v["effects"].is_array()) return form;
    // Filled on the side and moved into the definition only at the end, so a bad member leaves the
    // field as it was.
    WindowEffects effects;
    for (const auto& [key, value] : v.items()) {
        if (key == "effects") {
            for (const auto& effect : value) {
                if (!effect.is_string()) return form;
                effects.effects.push_back(effect.get<std::string>());
            }
        } else if (key == "state") {
            if (!value.is_string()) return form;
            effects.state = value.get<std::string>();
        } else if (key == "radius") {
            if (!value.is_number()) return form;
            effects.radius = value.get<double>();
        } else if (key == "color") {
            // Null stands for "not given" only for windowEffects as a whole. Inside the object a
            // null colour, state or radius is an error.
            effects.color = parse_color(value);
            if (!effects.color) return form;
        } else {
            return form;
        }
    }
    d.window_effects = std::move(effects);
    return std::nullopt;
}

std::optional<std::string> read_theme(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) return "expected a string";
    // "dark" is recognised in any letter case, as in "Dark"; every other string selects Light and
    // raises no error.
    d.theme = ascii_lower(v.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
    return std::nullopt;
}

std::optional<std::string> read_title_bar_style(Def& d, const json& v) {
    if (!v.is_string()) return "expected a string";
    std::string style = ascii_lower(v.get<std::string>());
    // An unknown style falls back to Visible and is not reported, in contrast to
    // read_background_throttling and read_scroll_bar_style, which refuse unknown names.
    d.title_bar_style = style == "transparent" ? TitleBarStyle::Transparent
                        : style == "overlay"   ? TitleBarStyle::Overlay
                                               : TitleBarStyle::Visible;
    return std::nullopt;
}

std::optional<std::string> read_background_throttling(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    static const std::map<std::string, BackgroundThrottling, std::less<>> kValues = {
        {"disabled", BackgroundThrottling::Disabled},
        {"suspend", BackgroundThrottling::Suspend},
        {"throttle", BackgroundThrottling::Throttle},
    };
    // A value that is not a string is sent to end() as well, so it shares the error for unknown
    // names. Letter case counts here: "Suspend" is refused.
    auto it = v.is_string() ? kValues.find(v.get<std::string>()) : kValues.end();
    if (it == kValues.end()) return "expected \"disabled\", \"suspend\" or \"throttle\"";
    d.background_throttling = it->second;
    return std::nullopt;
}

std::optional<std::string> read_scroll_bar_style(Def& d, const json& v) {
    // Comparing a JSON value with a string is simply false for other types, so no type test is
    // needed. Null ends in the error too, as this field is not optional.
    if (v == "default") {
        d.scroll_bar_style = ScrollBarStyle::Default;
    } else if (v == "fluentOverlay") {
        d.scroll_bar_style = ScrollBarStyle::FluentOverlay;
    } else {
        return "expected \"default\" or \"fluentOverlay\"";
    }
    return std::nullopt;
}

std::optional<std::string> read_data_store_identifier(Def& d, const json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array() || v.size() != 16) return "expected an array of 16 bytes";
    // Bytes are gathered here first, so the field is set only once all 16 have passed.
    std::array<uint8_t, 16> id{};
    for (size_t i = 0; i < 16; ++i) {
        auto byte = byte_value(v[i]);
        if (!byte) return "expected an array of 16 bytes";
        id[i] = *byte;
    }
    d.data_store_identifier = id;
    return std::nullopt;
}

// One row of the key table. The address of a row also serves as the identity of its key:
// spellings() points to it, and the check for repeated keys compares it.
struct Key {
    std::string_view name;
    Assign assign;
    // Spellings besides the camelCase one. Most keys get their hyphenated form derived from
    // the name; a key listed with `derive_alias` false takes only what is written here.
    bool derive_alias = true;
    // Added whether or not derive_alias is set; empty means there is none.
    std::string_view extra_alias = {};
};

// A new key needs a field in WindowDefinition and a row here. Row order sets the order of
// window_definition_keys(), while values are assigned in the order of the JSON text.
// "windowClassname" has just that one spelling; "disableInputAccessoryView" has three, with the
// hyphenated form and the one with underscores.
const Key kKeys[] = {
    {"label", read_text<&Def::label>},
    {"create", read_bool<&Def::create>},
    {"url", read_url},
    {"userAgent", read_optional_text<&Def::user_agent>},
    {"dragDropEnabled", read_bool<&Def::drag_drop_enabled>},
    {"center", read_bool<&Def::center>},
    {"x", read_optional_number<&Def::x>},
    {"y", read_optional_number<&Def::y>},
    {"width", read_number<&Def::width>},
    {"height", read_number<&Def::height>},
    {"minWidth", read_optional_number<&Def::min_width>},
    {"minHeight", read_optional_number<&Def::min_height>},
    {"maxWidth", read_optional_number<&Def::max_width>},
    {"maxHeight", read_optional_number<&Def::max_height>},
    {"preventOverflow", read_prevent_overflow},
    {"resizable", read_bool<&Def::resizable>},
    {"maximizable", read_bool<&Def::maximizable>},
    {"minimizable", read_bool<&Def::minimizable>},
    {"closable", read_bool<&Def::closable>},
    {"title", read_text<&Def::title>},
    {"fullscreen", read_bool<&Def::fullscreen>},
    {"focus", read_bool<&Def::focus>},
    {"focusable", read_bool<&Def::focusable>},
    {"transparent", read_bool<&Def::transparent>},
    {"maximized", read_bool<&Def::maximized>},
    {"visible", read_bool<&Def::visible>},
    {"decorations", read_bool<&Def::decorations>},
    {"alwaysOnBottom", read_bool<&Def::always_on_bottom>},
    {"alwaysOnTop", read_bool<&Def::always_on_top>},
    {"visibleOnAllWorkspaces", read_bool<&Def::visible_on_all_workspaces>},
    {"contentProtected", read_bool<&Def::content_protected>},
    {"skipTaskbar", read_bool<&Def::skip_taskbar>},
    {"windowClassname", read_optional_text<&Def::window_classname>, false},
    {"theme", read_theme},
    {"titleBarStyle", read_title_bar_style},
    {"trafficLightPosition", read_traffic_light_position},
    {"hiddenTitle", read_bool<&Def::hidden_title>},
    {"acceptFirstMouse", read_bool<&Def::accept_first_mouse>},
    {"tabbingIdentifier", read_optional_text<&Def::tabbing_identifier>},
    {"additionalBrowserArgs", read_optional_text<&Def::additional_browser_args>},
    {"shadow", read_bool<&Def::shadow>},
    {"windowEffects", read_window_effects},
    {"incognito", read_bool<&Def::incognito>},
    {"parent", read_optional_text<&Def::parent>},
    {"proxyUrl", read_proxy_url},
    {"zoomHotkeysEnabled", read_bool<&Def::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", read_bool<&Def::browser_extensions_enabled>},
    {"useHttpsScheme", read_bool<&Def::use_https_scheme>},
    {"devtools", read_optional_bool<&Def::devtools>},
    {"backgroundColor", read_background_color},
    {"backgroundThrottling", read_background_throttling},
    {"javascriptDisabled", read_bool<&Def::javascript_disabled>},
    {"allowLinkPreview", read_bool<&Def::allow_link_preview>},
    {"disableInputAccessoryView", read_bool<&Def::disable_input_accessory_view>, true,
     "disable_input_accessory_view"},
    {"dataDirectory", read_optional_text<&Def::data_directory>},
    {"dataStoreIdentifier", read_data_store_identifier},
    {"scrollBarStyle", read_scroll_bar_style},
    {"activityName", read_optional_text<&Def::activity_name>},
    {"createdByActivityName", read_optional_text<&Def::created_by_activity_name>},
    {"requestedBySceneIdentifier", read_optional_text<&Def::requested_by_scene_identifier>},
    {"generalAutofillEnabled", read_bool<&Def::general_autofill_enabled>},
};

// "userAgent" -> "user-agent"; empty for single-word keys, which have no second spelling.
std::string hyphenated(std::string_view camel) {
    // Each capital starts a new word, so "useHttpsScheme" gives "use-https-scheme". A run of
    // capitals would be split letter by letter, "proxyURL" into "proxy-u-r-l", which matters when
    // naming a new key.
    std::string out;
    for (char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out == camel ? std::string() : out;
}

// Every accepted spelling mapped to its entry in kKeys.
const std::map<std::string, const Key*, std::less<>>& spellings() {
    // Built once, on the first call. The stored pointers stay valid because kKeys has static
    // storage.
    static const auto table = [] {
        std::map<std::string, const Key*, std::less<>> map;
        for (const Key& key : kKeys) {
            // emplace keeps an existing entry, so if two rows shared a spelling, the earlier row
            // would keep it without any error.
            map.emplace(std::string(key.name), &key);
            if (key.derive_alias) {
                if (auto alias = hyphenated(key.name); !alias.empty()) map.emplace(alias, &key);
            }
            if (!key.extra_alias.empty()) map.emplace(std::string(key.extra_alias), &key);
        }
        return map;
    }();
    return table;
}

ReadResult failure(std::string error) {
    return ReadResult{std::nullopt, std::move(error)};
}

}  // namespace

// Has no failure result: text that parse_absolute_url does not accept is kept verbatim as an
// AppPath, so "index.html" stays a path.
PageAddress parse_page_address(std::string_view text) {
    if (auto url = parse_absolute_url(text)) {
        if (url->scheme == "http" || url->scheme == "https")
            return ExternalAddress{std::move(*url)};
        return CustomSchemeAddress{std::move(*url)};
    }
    return AppPath{std::string(text)};
}

std::string to_string(const PageAddress& address) {
    return std::visit(
        [](const auto& a) -> std::string {
            // The choice must be made at compile time, since AppPath has no url member and the
            // other branch would not compile for it. The two URL types share that branch.
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, AppPath>) {
                return a.path;
            } else {
                return a.url.to_string();
            }
        },
        address);
}

bool is_valid_label(std::string_view label) {
    // Works byte by byte on ASCII ranges, so the locale has no influence and the bytes of a
    // non-ASCII UTF-8 character are refused.
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

ReadResult read_window_definition(std::string_view json_text) {
    // The JSON library keeps the last of two equal keys, so keys are collected while parsing.
    std::vector<std::string> keys;
    json object;
    try {
        // Depth 1 is the outermost object. Keys further in, such as the "x" of
        // trafficLightPosition, arrive with a greater depth and must stay out of the list, or they
        // would be taken for window keys.
        object = json::parse(json_text, [&](int depth, json::parse_event_t event, json& parsed) {
            if (depth == 1 && event == json::parse_event_t::key)
                keys.push_back(parsed.get<std::string>());
            // True tells the parser to keep the element; false would drop it from the result.
            return true;
        });
    } catch (const json::exception& e) {
        return failure(std::string("invalid window definition: ") + e.what());
    }
    // Without this test "[]" would yield no keys, skip the loop below and come out as a definition
    // made of defaults.
    if (!object.is_object()) return failure("invalid window definition: expected a JSON object");

    WindowDefinition definition;
    // Filed by table row and not by text, so "userAgent" and "user-agent" count as the same key.
    // The string is the spelling seen first.
    std::map<const Key*, std::string> seen;
    for (const std::string& name : keys) {
        auto it = spellings().find(name);
        if (it == spellings().end()) {
            return failure("invalid window definition: unknown key `" + name + "`");
        }
        // When the row is already present, emplace changes nothing and previous leads to the
        // earlier spelling, which the message needs.
        auto [previous, inserted] = seen.emplace(it->second, name);
        if (!inserted) {
            std::string text = "invalid window definition: key `" + name + "` given twice";
            // For "userAgent" followed by "user-agent" the text names the second spelling and adds
            // the first; for two identical keys the addition would say nothing new.
            if (previous->second != name) text += " (also as `" + previous->second + "`)";
            return failure(text);
        }
        // The name came from the parsed object, so the lookup finds a value and does not insert
        // one. This call is outside the try block: an exception thrown by a reader would leave the
        // function, so readers report errors through their return value.
        if (auto error = it->second->assign(definition, object[name])) {
            return failure("invalid window definition: key `" + name + "`: " + *error);
        }
    }
    return ReadResult{std::move(definition), {}};
}

std::vector<std::vector<std::string>> window_definition_keys() {
    std::vector<std::vector<std::string>> out;
    for (const Key& key : kKeys) {
        std::vector<std::string> names{std::string(key.name)};
        // Aliases follow in the byte order of the map, where "-" sorts before "_":
        // "disableInputAccessoryView", "disable-input-accessory-view",
        // "disable_input_accessory_view". The canonical name is skipped because it already stands
        // first.
        for (const auto& [spelling, entry] : spellings()) {
            if (entry == &key && spelling != key.name) names.push_back(spelling);
        }
        out.push_back(std::move(names));
    }
    return out;
}

}  // namespace quillmark::config
