#include <optional>

#include "support/engine.hpp"
#include "support/page_probe.hpp"
#include "support/settings_portal.hpp"

namespace quillmark::testing {
namespace {

using Answers = SettingsPortalStandIn::Answers;

constexpr const char* kDarkSetting = "gtk-application-prefer-dark-theme";
// Asks the page's own media query, so a wait on it shows that the style has reached the web engine
// and not just the toolkit.
constexpr const char* kPageScheme =
    "return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';";

bool toolkit_dark() {
    // g_object_get writes a whole gboolean, which is an int, so a bool here would be too small for
    // it.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), kDarkSetting, &dark, nullptr);
    return dark;
}

void set_toolkit_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), kDarkSetting, dark, nullptr);
}

// The value brings its own variant brackets: change("<uint32 1>") gives
// ('org.freedesktop.appearance', 'color-scheme', <uint32 1>), and change("<'light'>") keeps the
// shape but has the wrong type.
std::string change(const char* value) {
    return std::string("('org.freedesktop.appearance', 'color-scheme', ") + value + ")";
}

struct StartCase {
    const char* name;
    std::optional<Answers> portal;  // none: no portal on the bus
    const char* reply;
    bool toolkit_dark;  // the toolkit's own setting before the launch
    bool dark;          // the application's after it
};

class DesktopStyleAtStart : public ::testing::TestWithParam<StartCase> {};

// Read once while the application is built, before any window exists: what the splash window
// and the first page come up in. Whatever is not a colour scheme keeps the toolkit's setting.
TEST_P(DesktopStyleAtStart, TheDesktopsStyleOrElseTheToolkits) {
    const StartCase& c = GetParam();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The setting belongs to the process and may still hold the last case's result, so it is set
    // even when the case starts light.
    set_toolkit_dark(c.toolkit_dark);
    // Declared before the rig, so that the portal is there when the application is built and goes
    // only after the rig has gone.
    std::optional<SettingsPortalStandIn> portal;
    if (c.portal) portal.emplace(*c.portal, c.reply);
    EngineRig rig({window("splashscreen", kSplashPage)});
    ASSERT_TRUE(rig.build());
    EXPECT_EQ(toolkit_dark(), c.dark);
}

// The malformed replies that carry a 1 start from light, so taking the 1 for dark would show.
// NoPreference and UnknownScheme start from dark instead, so a fall to light would show. One
// variant around the number is taken, and so are two, but not four. The names become part of the
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Portals, DesktopStyleAtStart,
    ::testing::Values(
        StartCase{"NoPortal", std::nullopt, "", false, false},
        StartCase{"NoPortalKeepsTheToolkitsDark", std::nullopt, "", true, true},
        StartCase{"PrefersDark", Answers::ReadOne, "(<uint32 1>,)", false, true},
        StartCase{"PrefersLight", Answers::ReadOne, "(<uint32 2>,)", true, false},
        StartCase{"NoPreference", Answers::ReadOne, "(<uint32 0>,)", true, true},
        StartCase{"UnknownScheme", Answers::ReadOne, "(<uint32 7>,)", true, true},
        // The portal's first version has Read alone, which wraps the value once more.
        StartCase{"ReadAlone", Answers::ReadAlone, "(<<uint32 1>>,)", false, true},
        StartCase{"SignedNumber", Answers::ReadOne, "(<int32 1>,)", false, false},
        StartCase{"Text", Answers::ReadOne, "(<'dark'>,)", false, false},
        StartCase{"WrappedTooDeep", Answers::ReadOne, "(<<<<uint32 1>>>>,)", false, false},
        StartCase{"NotAVariant", Answers::ReadOne, "(uint32 1,)", false, false},
        StartCase{"NothingAtAll", Answers::ReadOne, "()", false, false},
        StartCase{"ManyValues", Answers::ReadOne, "(<uint32 1>, <uint32 1>)", false, false},
        StartCase{"NeverAnswers", Answers::NeverAnswer, "", false, false}),
    [](const auto& test) { return std::string(test.param.name); });

// While running, the desktop's changes are followed by the toolkit's setting and by the page's
// prefers-color-scheme; a change of another key, of another type or of another shape is none.
TEST(DesktopStyle, FollowsTheDesktopsChangesAndNothingElse) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    set_toolkit_dark(false);
    SettingsPortalStandIn portal(Answers::ReadOne, "(<uint32 0>,)");
    EngineRig rig({window("splashscreen", kSplashPage)});
    ASSERT_TRUE(rig.build());
    shell::AppHandle app = rig.app();
    auto view = [app] { return web_view_of(*app.get_window("splashscreen")); };
    auto is = [](const char* scheme) {
        return [scheme](const std::string& text) { return text == scheme; };
    };
    bool finished = false;
    auto back_to_the_toolkits = [&] {
        // 0 means no preference, which gives the toolkit's own setting back: the false set before
        // the launch, although the style was dark until now.
        portal.emit_setting_changed(change("<uint32 0>"));
        when([] { return !toolkit_dark(); },
             [&] {
                 when_page(
                     view, kPageScheme, is("light"),
                     [&](std::string) {
                         finished = true;
                         app.exit(0);
                     },
                     app, 10s, "the page in the light style again");
             },
             app, 10s, "the toolkit's own style again");
    };
    // Runs while the style is dark. The well-formed values here say light, so any of them taken by
    // mistake would turn the toolkit's setting to false.
    auto hostile_changes = [&] {
        for (const std::string& parameters :
             {change("<int32 2>"), change("<'light'>"), change("<uint64 2>"),
              change("<[uint32 2]>"), change("<<<<uint32 2>>>>"),
              std::string("('org.freedesktop.appearance', 'colour-scheme', <uint32 2>)"),
              std::string("('org.gnome.desktop.interface', 'color-scheme', <uint32 2>)"),
              std::string("('org.freedesktop.appearance', 'color-scheme')"),
              std::string("('org.freedesktop.appearance', 'color-scheme', 'light')"),
              std::string("(uint32 2,)"), std::string("()")})
            portal.emit_setting_changed(parameters);
        // A fence: the portal answers this call after it has sent the changes above, and the
        // answer reaches the loop after them.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(bus);
        // The D-Bus callback is a plain function pointer and can capture nothing, so the next step
        // travels as a heap object, which the callback deletes after its one call.
        auto* next = new std::function<void()>([&] {
            EXPECT_TRUE(toolkit_dark()) << "a change that is none was taken";
            back_to_the_toolkits();
        });
        g_dbus_connection_call(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings", "ReadOne",
            g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                // The content of the reply does not matter, only that it has arrived; it is null
                // if the call failed.
                if (reply) g_variant_unref(reply);
                auto* then = static_cast<std::function<void()>*>(data);
                (*then)();
                delete then;
            },
            next);
        g_object_unref(bus);
    };
    // The window is tested first, because view() dereferences it.
    when([&] { return app.get_window("splashscreen") && !webkit_web_view_is_loading(view()); },
         [&] {
             EXPECT_FALSE(toolkit_dark());
             when_page(
                 view, kPageScheme, is("light"),
                 [&](std::string) {
                     portal.emit_setting_changed(change("<uint32 1>"));
                     when(
                         toolkit_dark,
                         [&] {
                             when_page(
                                 view, kPageScheme, is("dark"),
                                 [&](std::string) { hostile_changes(); }, app, 10s,
                                 "the page in the dark style");
                         },
                         app, 10s, "the desktop's dark style");
                 },
                 app, 10s, "the page in the light style");
         },
         app);
    EXPECT_EQ(rig.run(), 0);
    // Set only in the last callback, so a loop that ended early cannot pass as a full run.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace quillmark::testing
