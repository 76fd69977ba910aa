/*
 * Builds a WebKitGTK view from a window's definition and fills a content manager with the scripts
 * its pages run. The settings are made first, as they go into the view at construction together
 * with the context and the content manager; the background follows on the finished view. Scripts
 * reach the view only through the content manager, and all are injected at document start, so they
 * have to be added before the page that needs them loads.
 */
#include "shell/gtk/web_view_setup.hpp"

#include "bridge/scripts.hpp"
#include "shell/notifications/gtk/settled_permission.hpp"
#include "shell/rendering/rendering.hpp"

namespace quillmark::shell::gtk {

using glib::GOwned;
using toolkit::GObjectPtr;

namespace {

#ifdef NDEBUG
// Counts only where the definition leaves devtools unset; an explicit value wins in either kind of
// build.
constexpr bool kDevtoolsByDefault = false;
#else
constexpr bool kDevtoolsByDefault = true;
#endif

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

GObjectPtr<WebKitSettings> web_view_settings(const config::WindowDefinition& def) {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // With no user agent in the definition, the engine keeps its own.
    if (def.user_agent) webkit_settings_set_user_agent(settings.get(), def.user_agent->c_str());
    webkit_settings_set_enable_javascript(settings.get(), !def.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings.get(),
                                                def.devtools.value_or(kDevtoolsByDefault));
    // Accelerated compositing on a software renderer costs time and memory and buys nothing
    // (see hardware_rendering); with a GPU the engine keeps its own policy.
    if (!hardware_rendering_here()) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
}

}  // namespace

GtkWidget* create_web_view(const config::WindowDefinition& def, WebKitWebContext* web_context,
                           WebKitUserContentManager* content) {
    auto settings = web_view_settings(def);
    // The context and the content manager can be set only at construction, hence the property
    // list. The view takes its own reference to the settings, so the local one may go when this
    // returns. The new widget's reference is floating, for the container it is put in to take
    // over.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                settings.get(), "user-content-manager", content, nullptr));
    if (def.transparent || def.background_color) {
        // Transparency wins over a colour when both are given. The colour is dereferenced only
        // when the window is not transparent, and the condition above then ensures that there is
        // one.
        GdkRGBA color = def.transparent ? GdkRGBA{0, 0, 0, 0} : to_rgba(*def.background_color);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &color);
    }
    return view;
}

GdkRGBA to_rgba(const config::Color& color) {
    // GDK wants channels from 0 to 1: 255 becomes 1.0 and 128 about 0.502. Dividing by a double
    // keeps the fraction.
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

void add_page_scripts(WebKitUserContentManager* content, const std::vector<std::string>& scripts,
                      const std::string& channel_relay) {
    // The message channel comes first: the bridge's transport falls back to it.
    std::vector<std::string> all{bridge::channel_script()};
    all.insert(all.end(), scripts.begin(), scripts.end());
    for (const std::string& source : all) {
        // The two null lists set no limit on addresses. The manager holds its own reference, so
        // this one is released at the end of each turn.
        UserScriptPtr script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    }
    if (!channel_relay.empty()) {
        // A script world shares the page's document but not its JavaScript globals, so the page's
        // scripts do not see the relay's variables.
        UserScriptPtr relay(webkit_user_script_new_for_world(
            channel_relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, relay.get());
    }
    // Downloads nobody asked for are cancelled at the engine context, but only after their
    // request went out; this stops the clicks that would start one before any request, in
    // sub-frames too.
    UserScriptPtr refusal(
        webkit_user_script_new(std::string(bridge::scripts::kDownloadRefusal).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, refusal.get());
    // Made without a world name, this runs in the page's own world, where its changes are visible
    // to the page's scripts, and before they start.
    UserScriptPtr permission(webkit_user_script_new(
        kSettledNotificationPermission, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, permission.get());
}

}  // namespace quillmark::shell::gtk
