/*
 * Answers the commands that pages send to the shell's own plugins. Most plugins are a TablePlugin,
 * a map from command name to a function that turns the Invocation into JSON; images and events
 * have their own classes, for raw bytes and for access to the EventHub. A plugin's invoke gives
 * false for a command it does not know, without responding, and otherwise responds before it
 * returns true. A command that cannot be carried out throws bridge::CommandError instead of
 * responding. Resources and listeners are kept under the label of the calling web view.
 */
#include "shell/core/builtin_plugins.hpp"

#include <functional>
#include <map>

#include "config/window_definition.hpp"
#include "shell/core/path_text.hpp"
#include "shell/core/user_folders.hpp"

namespace quillmark::shell {
namespace {

using json = nlohmann::json;
using Command = std::function<json(Invocation&)>;

// A plugin whose commands are answered at once from a table.
class TablePlugin : public Plugin {
  public:
    // The std::less<> comparator lets the table be searched with other string types without
    // building a std::string for the key.
    TablePlugin(std::string name, std::map<std::string, Command, std::less<>> commands)
        : m_name(std::move(name)), m_commands(std::move(commands)) {}

    std::string_view name() const override { return m_name; }

    bool invoke(Invocation& call, const Responder& respond) override {
        auto it = m_commands.find(call.command);
        if (it == m_commands.end()) return false;
        // The command runs to its end before the responder is called, so one that throws leaves
        // the call without a response from here.
        respond(bridge::BridgeResponse::ok(it->second(call)));
        return true;
    }

  private:
    std::string m_name;
    std::map<std::string, Command, std::less<>> m_commands;
};

std::unique_ptr<Plugin> app_plugin() {
    return std::make_unique<TablePlugin>(
        "app",
        std::map<std::string, Command, std::less<>>{
            {"name", [](Invocation& c) { return json(c.app.context().package.name); }},
            {"version",
             [](Invocation& c) { return json(c.app.context().package.version.to_string()); }},
            {"identifier", [](Invocation& c) { return json(c.app.context().config.identifier); }},
            {"shell_version", [](Invocation&) { return json(QUILLMARK_SHELL_VERSION); }},
            {"supports_multiple_windows", [](Invocation&) { return json(true); }},
            // The icon becomes an image resource of the calling web view; its id is the answer.
            {"default_window_icon",
             [](Invocation& c) {
                 const config::RgbaImage& icon = c.app.context().default_window_icon;
                 // The pixels are copied into the resource, so it does not depend on the icon in
                 // the context afterwards.
                 auto image = std::make_shared<ImageResource>(
                     ImageResource{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}});
                 // The resource is filed under the caller's label, the same label that
                 // image_resource and the close command search with. An id is therefore looked up
                 // together with the web view that asks.
                 auto id = c.app.resources().add(c.webview_label, std::move(image));
                 // An empty id means that the resource was not added, and the page gets an error
                 // in place of a number.
                 if (!id) throw bridge::CommandError("too many resources are open");
                 return json(*id);
             }},
        });
}

// Finds the image that `rid` names among the caller's resources. The shared pointer keeps the
// pixels alive while the command reads them, even if the resource is closed meanwhile. A null
// result becomes an error here, so callers can use the image without a check.
std::shared_ptr<const ImageResource> image_resource(Invocation& call) {
    auto image =
        call.app.resources().image(call.webview_label, call.args.required<uint32_t>("rid"));
    if (!image) throw bridge::CommandError("resource not found");
    return image;
}

// Reads image resources; images are made by other commands (the default window icon).
class ImagePlugin final : public Plugin {
  public:
    std::string_view name() const override { return "image"; }
    bool invoke(Invocation& call, const Responder& respond) override {
        if (call.command == "rgba") {
            auto image = image_resource(call);
            // The pixels go out as a byte response and not as JSON, so that they need not be
            // written as an array of numbers. The page learns the dimensions from `size`.
            respond(bridge::BridgeResponse::ok_bytes(
                std::string(image->rgba.begin(), image->rgba.end())));
            return true;
        }
        if (call.command == "size") {
            auto image = image_resource(call);
            respond(bridge::BridgeResponse::ok(
                json{{"width", image->width}, {"height", image->height}}));
            return true;
        }
        return false;
    }
};

std::unique_ptr<Plugin> resources_plugin() {
    return std::make_unique<TablePlugin>(
        "resources",
        std::map<std::string, Command, std::less<>>{
            {"close",
             [](Invocation& c) {
                 // The result tells whether there was something to close; an id that matches
                 // nothing is reported to the page as an error.
                 if (!c.app.resources().close(c.webview_label, c.args.required<uint32_t>("rid")))
                     throw bridge::CommandError("resource not found");
                 // The command has no result of its own, so success is answered with JSON null.
                 return json(nullptr);
             }},
        });
}

std::unique_ptr<Plugin> path_plugin() {
    // Shared by `join` and `resolve`, which capture it by copy because the table outlives this
    // function.
    auto paths = [](Invocation& c) { return c.args.required<std::vector<std::string>>("paths"); };
    return std::make_unique<TablePlugin>(
        "path", std::map<std::string, Command, std::less<>>{
                    {"basename",
                     [](Invocation& c) {
                         // `ext` may be left out; it is then passed on as an empty optional.
                         return json(path::basename(c.args.required<std::string>("path"),
                                                    c.args.optional<std::string>("ext")));
                     }},
                    {"dirname",
                     [](Invocation& c) {
                         return json(path::dirname(c.args.required<std::string>("path")));
                     }},
                    {"extname",
                     [](Invocation& c) {
                         return json(path::extname(c.args.required<std::string>("path")));
                     }},
                    {"is_absolute",
                     [](Invocation& c) {
                         return json(path::is_absolute(c.args.required<std::string>("path")));
                     }},
                    {"normalize",
                     [](Invocation& c) {
                         return json(path::normalize(c.args.required<std::string>("path")));
                     }},
                    {"join", [paths](Invocation& c) { return json(path::join(paths(c))); }},
                    {"resolve", [paths](Invocation& c) { return json(path::resolve(paths(c))); }},
                    {"resolve_directory",
                     [](Invocation& c) {
                         // The page names the folder by number. The application's identifier goes
                         // along for the folders that depend on it, and an empty result is
                         // reported as an unknown path.
                         auto folder = folders::base_directory(c.args.required<int>("directory"),
                                                               c.app.context().config.identifier);
                         if (!folder) throw bridge::CommandError("unknown path");
                         auto tail = c.args.optional<std::string>("path");
                         // Without `path` the answer is the folder itself; with it, the two are
                         // joined, so a folder /home/u and the path "notes" give /home/u/notes.
                         return json(tail ? path::join({*folder, *tail}) : *folder);
                     }},
                });
}

// The window a query is about: the one named by `label`, or the caller's own.
WindowInfo window_info(Invocation& call) {
    // A page that gives no label asks about the window it is in.
    std::string label = call.args.optional<std::string>("label").value_or(call.window_label);
    auto window = call.app.get_window(label);
    // There are two ways to have no window: no handle for the label, or a handle that yields no
    // information. Both end in the same error, so the readers below always get a filled
    // WindowInfo.
    auto info = window ? window->info() : std::nullopt;
    if (!info) throw bridge::CommandError("window not found");
    return *info;
}

// Makes a table command out of a function that only reads a WindowInfo. The information is fetched
// anew at each call, so the answer is the window's state at that moment, and the lookup error is
// raised before `read` runs.
Command window_query(std::function<json(const WindowInfo&)> read) {
    return [read = std::move(read)](Invocation& call) { return read(window_info(call)); };
}

// The nested braces make a JSON object, since each inner pair starts with a string: 800 and 600
// give {"width": 800, "height": 600}.
json size_of(int width, int height) {
    return {{"width", width}, {"height", height}};
}
json position_of(int x, int y) {
    return {{"x", x}, {"y", y}};
}

std::unique_ptr<Plugin> window_plugin() {
    using Info = const WindowInfo&;
    // Each of the queries accepts the optional `label`. Even `is_enabled`, whose answer is
    // constant, looks the window up first and so fails for an unknown label. The outer position
    // comes from the plain x and y fields, the inner one from inner_x and inner_y.
    return std::make_unique<TablePlugin>(
        "window",
        std::map<std::string, Command, std::less<>>{
            {"title", window_query([](Info i) { return json(i.title); })},
            {"is_visible", window_query([](Info i) { return json(i.visible); })},
            {"is_focused", window_query([](Info i) { return json(i.focused); })},
            {"is_decorated", window_query([](Info i) { return json(i.decorated); })},
            {"is_resizable", window_query([](Info i) { return json(i.resizable); })},
            {"is_maximized", window_query([](Info i) { return json(i.maximized); })},
            {"is_minimized", window_query([](Info i) { return json(i.minimized); })},
            {"is_fullscreen", window_query([](Info i) { return json(i.fullscreen); })},
            {"is_maximizable", window_query([](Info i) { return json(i.maximizable); })},
            {"is_minimizable", window_query([](Info i) { return json(i.minimizable); })},
            {"is_closable", window_query([](Info i) { return json(i.closable); })},
            {"is_always_on_top", window_query([](Info i) { return json(i.always_on_top); })},
            {"is_enabled", window_query([](Info) { return json(true); })},
            {"inner_size", window_query([](Info i) { return size_of(i.inner_width, i.inner_height); })},
            {"outer_size", window_query([](Info i) { return size_of(i.outer_width, i.outer_height); })},
            {"inner_position", window_query([](Info i) { return position_of(i.inner_x, i.inner_y); })},
            {"outer_position", window_query([](Info i) { return position_of(i.x, i.y); })},
            {"scale_factor", window_query([](Info i) { return json(i.scale_factor); })},
            {"theme", window_query([](Info i) { return json(i.dark ? "dark" : "light"); })},
            {"get_all_windows",
             [](Invocation& c) {
                 // Made an array explicitly, since a default JSON value is null and would stay
                 // null if there were no windows.
                 json labels = json::array();
                 for (const auto& label : c.app.window_labels()) labels.push_back(label);
                 return labels;
             }},
        });
}

std::unique_ptr<Plugin> webview_plugin() {
    using Info = const WindowInfo&;
    return std::make_unique<TablePlugin>(
        "webview",
        std::map<std::string, Command, std::less<>>{
            {"get_all_webviews",
             [](Invocation& c) {
                 json webviews = json::array();
                 for (const auto& label : c.app.window_labels()) {
                     // A window and its web view share one label, so the same text fills both
                     // fields.
                     webviews.push_back({{"label", label}, {"windowLabel", label}});
                 }
                 return webviews;
             }},
            // A web view fills its window: its size is the window's inner size, at (0, 0).
            {"webview_size",
             window_query([](Info i) { return size_of(i.inner_width, i.inner_height); })},
            {"webview_position", window_query([](Info) { return position_of(0, 0); })},
        });
}

// Plugins the command grants name that have no command here yet; every call ends not found.
std::unique_ptr<Plugin> empty_plugin(std::string name) {
    // With an empty table the lookup in invoke always misses, so it gives false and never
    // responds.
    return std::make_unique<TablePlugin>(std::move(name),
                                         std::map<std::string, Command, std::less<>>{});
}

// Event names take the characters of window labels.
bool is_event_name(const std::string& name) {
    // The empty name is refused separately, so this does not depend on how the label check treats
    // it.
    return !name.empty() && config::is_valid_label(name);
}

// Reads and checks the event name in one step. The event commands call it before they touch the
// hub, so a name that fails the check is neither registered nor sent.
std::string checked_event(Invocation& call) {
    std::string event = call.args.required<std::string>("event");
    if (!is_event_name(event)) {
        throw bridge::CommandError(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
}

// The target of emit_to: a label, or {"kind": ..., "label": label}.
std::string target_label(Invocation& call) {
    json target = call.args.required<json>("target");
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object() && target.contains("label") && target["label"].is_string()) {
        return target["label"].get<std::string>();
    }
    throw bridge::CommandError("invalid args `target` for command `emit_to`: expected a label");
}

// The page's side of the events: listeners added and removed, events sent by pages.
class EventPlugin final : public Plugin {
  public:
    // The hub is held by reference and must outlive the plugin.
    explicit EventPlugin(EventHub& events) : m_events(events) {}

    std::string_view name() const override { return "event"; }

    bool invoke(Invocation& call, const Responder& respond) override {
        if (call.command == "listen") {
            std::string event = checked_event(call);
            uint32_t handler = call.args.required<uint32_t>("handler");
            // A page that names no target is recorded as listening to any; the value is handed to
            // the hub as it came, without a check here.
            json target = call.args.optional<json>("target").value_or(json{{"kind", "Any"}});
            // The answer is the listener's id, which the page sends back as `eventId` to remove
            // it.
            respond(bridge::BridgeResponse::ok(
                m_events.listen(call.webview_label, event, handler, target)));
            return true;
        }
        if (call.command == "unlisten") {
            std::string event = checked_event(call);
            m_events.unlisten(call.webview_label, event, call.args.required<uint32_t>("eventId"));
            respond(bridge::BridgeResponse::ok(nullptr));
            return true;
        }
        if (call.command == "emit" || call.command == "emit_to") {
            std::optional<std::string> target;
            // For `emit` the target stays empty, which the hub takes as every web view. For
            // `emit_to` it is read before the event name, so a bad target is the error reported
            // when both are wrong.
            if (call.command == "emit_to") target = target_label(call);
            std::string event = checked_event(call);
            // A missing payload is delivered as JSON null. The call succeeds whether or not anyone
            // listens.
            m_events.emit(event, call.args.optional<json>("payload").value_or(json()), target);
            respond(bridge::BridgeResponse::ok(nullptr));
            return true;
        }
        return false;
    }

  private:
    EventHub& m_events;
};

}  // namespace

// Builds a fresh set of plugins on each call; only the hub is shared with the caller.
std::vector<std::unique_ptr<Plugin>> builtin_plugins(EventHub& events) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(app_plugin());
    plugins.push_back(std::make_unique<EventPlugin>(events));
    plugins.push_back(std::make_unique<ImagePlugin>());
    plugins.push_back(empty_plugin("menu"));
    plugins.push_back(path_plugin());
    plugins.push_back(resources_plugin());
    plugins.push_back(webview_plugin());
    plugins.push_back(window_plugin());
    return plugins;
}

}  // namespace quillmark::shell
