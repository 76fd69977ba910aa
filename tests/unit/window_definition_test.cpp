/*
 * Checks how a window definition is read from JSON: its defaults, the spellings of its keys, the
 * values it accepts and the errors it reports, along with the parsing of page addresses and the
 * rule for labels. Tests of good input go through read_ok(), which reports an error and hands on a
 * default definition, while the rejection test looks at the ReadResult itself. One test walks the
 * table from window_definition_keys() and holds it to the spelling rules, so a new key has to fit
 * them and be counted there.
 */
#include "config/window_definition.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillmark::config {
namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. On failure the caller gets a default definition and carries on, so the test reports the
// reader's error instead of dereferencing an empty optional.
WindowDefinition read_ok(std::string_view text) {
    ReadResult result = read_window_definition(text);
    EXPECT_TRUE(result.definition) << text << ": " << result.error;
    return result.definition.value_or(WindowDefinition{});
}

TEST(WindowDefinitionReader, EmptyObjectTakesEveryDefault) {
    WindowDefinition def = read_ok("{}");
    // This compares the reader with the struct's own defaults and would still pass if one of those
    // changed. The literal values below pin the defaults themselves.
    EXPECT_EQ(def, WindowDefinition{});
    EXPECT_EQ(def.label, "main");
    EXPECT_EQ(def.url, PageAddress(AppPath{"index.html"}));
    EXPECT_TRUE(def.create);
    EXPECT_TRUE(def.visible);
    EXPECT_TRUE(def.resizable);
    EXPECT_TRUE(def.shadow);
    EXPECT_TRUE(def.allow_link_preview);
    EXPECT_TRUE(def.general_autofill_enabled);
    EXPECT_TRUE(def.drag_drop_enabled);
    EXPECT_FALSE(def.center);
    EXPECT_EQ(def.width, 800);
    EXPECT_EQ(def.height, 600);
    EXPECT_EQ(def.title_bar_style, TitleBarStyle::Visible);
    EXPECT_EQ(def.scroll_bar_style, ScrollBarStyle::Default);
    // No theme is an empty optional and differs from an unknown theme name, which is read as
    // Light.
    EXPECT_FALSE(def.theme);
    EXPECT_FALSE(def.x);
    EXPECT_FALSE(def.devtools);
}

struct SpellingCase {
    const char* json;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*check)(const WindowDefinition&);
};

TEST(WindowDefinitionReader, AcceptsEverySpellingOfAKey) {
    const SpellingCase cases[] = {
        {R"({"userAgent": "ua"})", [](const WindowDefinition& d) { return d.user_agent == "ua"; }},
        {R"({"user-agent": "ua"})", [](const WindowDefinition& d) { return d.user_agent == "ua"; }},
        {R"({"drag-drop-enabled": false})",
         [](const WindowDefinition& d) { return !d.drag_drop_enabled; }},
        {R"({"min-width": 10, "minHeight": 20})",
         [](const WindowDefinition& d) { return d.min_width == 10 && d.min_height == 20; }},
        {R"({"always-on-top": true})", [](const WindowDefinition& d) { return d.always_on_top; }},
        {R"({"visible-on-all-workspaces": true})",
         [](const WindowDefinition& d) { return d.visible_on_all_workspaces; }},
        {R"({"disableInputAccessoryView": true})",
         [](const WindowDefinition& d) { return d.disable_input_accessory_view; }},
        {R"({"disable-input-accessory-view": true})",
         [](const WindowDefinition& d) { return d.disable_input_accessory_view; }},
        {R"({"disable_input_accessory_view": true})",
         [](const WindowDefinition& d) { return d.disable_input_accessory_view; }},
        {R"({"windowClassname": "qm"})",
         [](const WindowDefinition& d) { return d.window_classname == "qm"; }},
        {R"({"requested-by-scene-identifier": "s"})",
         [](const WindowDefinition& d) { return d.requested_by_scene_identifier == "s"; }},
        {R"({"generalAutofillEnabled": false})",
         [](const WindowDefinition& d) { return !d.general_autofill_enabled; }},
        {R"({"preventOverflow": {"width": 4, "height": 8}})",
         [](const WindowDefinition& d) {
             // The key takes either a boolean or an object with two sizes. Wrapping the expected
             // value in PreventOverflow compares the kind as well as the numbers.
             return d.prevent_overflow == PreventOverflow(OverflowMargin{4, 8});
         }},
        {R"({"prevent-overflow": true})",
         [](const WindowDefinition& d) { return d.prevent_overflow == PreventOverflow(true); }},
        {R"({"backgroundColor": "#10203040"})",
         [](const WindowDefinition& d) {
             // Eight hex digits are read in pairs, one for each part of the colour: 10 20 30 40.
             return d.background_color == Color{0x10, 0x20, 0x30, 0x40};
         }},
        {R"({"background-color": [1, 2, 3]})",
         [](const WindowDefinition& d) {
             // With three numbers the fourth part is filled in as 255.
             return d.background_color == Color{1, 2, 3, 255};
         }},
        {R"({"trafficLightPosition": {"x": 5, "y": 6.5}})",
         [](const WindowDefinition& d) {
             return d.traffic_light_position == Position{5, 6.5};
         }},
        {R"({"backgroundThrottling": "suspend"})",
         [](const WindowDefinition& d) {
             return d.background_throttling == BackgroundThrottling::Suspend;
         }},
        {R"({"scrollBarStyle": "fluentOverlay"})",
         [](const WindowDefinition& d) {
             return d.scroll_bar_style == ScrollBarStyle::FluentOverlay;
         }},
        {R"({"dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]})",
         [](const WindowDefinition& d) {
             // The presence check must come first, since dereferencing an empty optional is
             // undefined. The list has sixteen numbers, so index 15 is the last, and its 255 is
             // the largest value a byte holds.
             return d.data_store_identifier && (*d.data_store_identifier)[15] == 255;
         }},
        {R"({"windowEffects": {"effects": ["blur"], "radius": 3}})",
         [](const WindowDefinition& d) {
             return d.window_effects && d.window_effects->radius == 3.0;
         }},
        {R"({"devtools": null, "x": null})",
         [](const WindowDefinition& d) { return !d.devtools && !d.x; }},
        {R"({"label": "a-b/c:d_E9"})",
         [](const WindowDefinition& d) { return d.label == "a-b/c:d_E9"; }},
    };
    for (const auto& c : cases) {
        // If reading fails, the check runs on the defaults and usually fails too. The row with
        // null values would pass on the defaults, so there the expectation inside read_ok() is
        // what catches an error.
        EXPECT_TRUE(c.check(read_ok(c.json))) << c.json;
    }
}

// Both names are matched without regard to case, and an unknown one is no error: "midnight"
// becomes Light and "hidden" becomes Visible. Other named values are stricter: the rejection test
// below expects "Throttle" to fail for `backgroundThrottling`.
TEST(WindowDefinitionReader, ThemeAndTitleBarStyleFollowTheirCaseRules) {
    struct Case {
        const char* json;
        std::optional<Theme> theme;
        TitleBarStyle style;
    } cases[] = {
        {R"({"theme": "DARK"})", Theme::Dark, TitleBarStyle::Visible},
        {R"({"theme": "dark"})", Theme::Dark, TitleBarStyle::Visible},
        {R"({"theme": "Light"})", Theme::Light, TitleBarStyle::Visible},
        {R"({"theme": "midnight"})", Theme::Light, TitleBarStyle::Visible},
        {R"({"titleBarStyle": "OverLay"})", std::nullopt, TitleBarStyle::Overlay},
        {R"({"title-bar-style": "TRANSPARENT"})", std::nullopt, TitleBarStyle::Transparent},
        {R"({"titleBarStyle": "hidden"})", std::nullopt, TitleBarStyle::Visible},
    };
    for (const auto& c : cases) {
        WindowDefinition def = read_ok(c.json);
        EXPECT_EQ(def.theme, c.theme) << c.json;
        EXPECT_EQ(def.title_bar_style, c.style) << c.json;
    }
}

TEST(WindowDefinitionReader, RejectsBadDefinitionsNamingTheKey) {
    struct Case {
        const char* json;
        // A part of the message, enough to name the key as it was written. When two spellings of
        // one key meet, the later one is reported and the earlier one follows in brackets:
        // "userAgent" and then "user-agent" gives `user-agent` (also as `userAgent`).
        const char* error_part;
    } cases[] = {
        {R"({"colour": 1})", "unknown key `colour`"},
        {R"({"windowclassname": "x"})", "unknown key `windowclassname`"},
        {R"({"window-classname": "x"})", "unknown key `window-classname`"},
        {R"({"user_agent": "x"})", "unknown key `user_agent`"},
        {R"({"width": 10, "width": 20})", "key `width` given twice"},
        {R"({"userAgent": "a", "user-agent": "b"})",
         "key `user-agent` given twice (also as `userAgent`)"},
        {R"({"width": "wide"})", "key `width`: expected a number"},
        {R"({"visible": 1})", "key `visible`: expected a boolean"},
        {R"({"label": 3})", "key `label`: expected a string"},
        {R"({"title": null})", "key `title`: expected a string"},
        {R"({"backgroundColor": "#12345"})", "key `backgroundColor`"},
        {R"({"backgroundColor": [1, 2, 300]})", "key `backgroundColor`"},
        {R"({"preventOverflow": {"width": -1, "height": 2}})", "key `preventOverflow`"},
        {R"({"backgroundThrottling": "Throttle"})", "key `backgroundThrottling`"},
        {R"({"scrollBarStyle": "fluent"})", "key `scrollBarStyle`"},
        {R"({"dataStoreIdentifier": [1, 2]})", "key `dataStoreIdentifier`"},
        {R"({"proxyUrl": "not a url"})", "key `proxyUrl`"},
        {R"([1, 2])", "expected a JSON object"},
        {R"({"width": )", "invalid window definition"},
    };
    for (const auto& c : cases) {
        ReadResult result = read_window_definition(c.json);
        EXPECT_FALSE(result.definition) << c.json;
        // Searches for the part anywhere in the message, so the text around it may change freely.
        // A missing part prints the whole message beside the JSON.
        EXPECT_NE(result.error.find(c.error_part), std::string::npos)
            << c.json << " -> " << result.error;
    }
}

TEST(WindowDefinitionReader, EveryMultiWordKeyHasAHyphenatedSpelling) {
    std::set<std::string> all;
    for (const auto& names : window_definition_keys()) {
        // Relies on the camel-case spelling being the first in each key's list.
        const std::string& camel = names.front();
        // A capital letter marks the start of a second word: "userAgent" needs two spellings and
        // "url" one.
        bool multi_word =
            std::any_of(camel.begin(), camel.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // The two named keys are exceptions and must be tested before the general rule, since both
        // contain capitals. The first has no hyphenated form, and the second also accepts
        // underscores.
        size_t expected = camel == "windowClassname"             ? 1
                          : camel == "disableInputAccessoryView" ? 3
                          : multi_word                           ? 2
                                                                 : 1;
        EXPECT_EQ(names.size(), expected) << camel;
        // The set is shared by the whole table and insert() reports false for a name already in
        // it, so a spelling can't be listed twice, neither within one key nor under two.
        for (const auto& name : names) EXPECT_TRUE(all.insert(name).second) << name;
    }
    // Pins the size of the table, so adding or removing a key must change this number too.
    EXPECT_EQ(window_definition_keys().size(), 61u);
}

// With a host, http and https in either case are external. Another scheme, with or without a host,
// is a custom one, and what does not parse as an absolute address becomes a path inside the
// application.
TEST(PageAddress, HasThreeKinds) {
    EXPECT_TRUE(
        std::holds_alternative<ExternalAddress>(parse_page_address("https://quillmark.app/")));
    EXPECT_TRUE(
        std::holds_alternative<ExternalAddress>(parse_page_address("HTTP://example.com:8080/x?y")));
    EXPECT_TRUE(std::holds_alternative<CustomSchemeAddress>(
        parse_page_address("data:text/html,<p>hi</p>")));
    EXPECT_TRUE(
        std::holds_alternative<CustomSchemeAddress>(parse_page_address("quillmark://localhost/a")));
    EXPECT_EQ(parse_page_address("splash.html"), PageAddress(AppPath{"splash.html"}));
    // The path is kept as written, with its leading slash.
    EXPECT_EQ(parse_page_address("/nested/page.html"), PageAddress(AppPath{"/nested/page.html"}));
    // An http address without a host is not an absolute address.
    EXPECT_EQ(parse_page_address("https:///x"), PageAddress(AppPath{"https:///x"}));
}

TEST(Labels, OnlyLettersDigitsAndFourMarks) {
    // The empty label passes too: the check is about the characters used, not the length.
    for (const char* label : {"main", "splashscreen", "a-b", "a/b", "a:b", "a_b", "A9", ""}) {
        EXPECT_TRUE(is_valid_label(label)) << label;
    }
    // Letters mean ASCII letters, so "é" is refused.
    for (const char* label : {"a b", "a.b", "main!", "é", "a\nb", "a*"}) {
        EXPECT_FALSE(is_valid_label(label)) << label;
    }
}

}  // namespace
}  // namespace quillmark::config
