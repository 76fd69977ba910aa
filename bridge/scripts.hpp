#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::bridge {

// The page-side sources, embedded from bridge/scripts at build time.
namespace scripts {
extern const std::string_view kIpcChannel;
extern const std::string_view kChannelRelay;
extern const std::string_view kInit;
extern const std::string_view kTransport;
extern const std::string_view kMetadata;
extern const std::string_view kCore;
extern const std::string_view kPath;
extern const std::string_view kEvent;
extern const std::string_view kWindowDrag;
// Not part of every bridge: the opener plugin injects it when it intercepts link clicks.
extern const std::string_view kLinkInterceptor;
// Not part of the bridge: the GTK shell injects it in every frame, as it refuses the downloads
// nobody asked for.
extern const std::string_view kDownloadRefusal;
// Not part of the bridge: the GTK shell injects it in every frame, in a script world of its own.
extern const std::string_view kLinkActivation;
// Not part of the bridge: the GTK shell's downloads inject it in a script world of their own, in
// the top frame, and hear it through the message handler "personClicks" of that world.
extern const std::string_view kPersonClicks;
}  // namespace scripts

struct ScriptSettings {
    std::string invoke_key;
    std::string window_label;
    std::string webview_label;
    bool freeze_prototype = false;
    std::string pattern;
};

// The bridge's scripts for one web view, in the order they are injected at document start:
// marker and bridge object, transport, metadata, core, then the plugins' scripts (path, event,
// window drag regions).
std::vector<std::string> bridge_scripts(const ScriptSettings& settings);

// The message channel's two halves, which the web-view layer injects at document start into
// the top frame: `window.ipc` in the page's world, before the bridge's scripts, and the relay in
// a script world of the web-view layer's own, which alone reaches the native handler "ipc". The
// relay hands over, for each text, the address of the document that sent it and the text with
// this launch's invoke key.
std::string channel_script();
std::string channel_relay_script(const std::string& invoke_key);
// The witness of links a person activates, for a script world of the shell's own in every
// frame: it posts ["activated", address] to the message handler `handler` for each trusted click,
// middle click or Enter on a link whose resolved address is at most `longest_address` long, and
// ["ended", address] on the next turn.
std::string link_activation_script(std::string_view handler, size_t longest_address);

// The event that carries a text from the page's world to the relay.
inline constexpr std::string_view kChannelEvent = "quillmark-ipc-message";

// The page's object for the shell's events (bridge/scripts/06_event.js).
inline constexpr std::string_view kEventsGlobal = "__quillmarkEvents";

// Scripts the shell runs in a page: a listener added or removed, an event delivered to the
// listeners named by `ids`, data waiting for a channel.
std::string add_listener_script(const std::string& event, uint32_t id, const nlohmann::json& target,
                                uint32_t handler);
std::string remove_listener_script(const std::string& event, uint32_t id);
std::string deliver_event_script(const std::string& event, const nlohmann::json& payload,
                                 const std::vector<uint32_t>& ids);
std::string channel_data_script(uint32_t channel, uint64_t index);

}  // namespace quillmark::bridge
