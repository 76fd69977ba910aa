/*
 * Produces the JavaScript that the native side injects into or runs in a page. Injected scripts
 * are embedded sources whose placeholders substitute fills with keys, names and settings. The
 * later functions instead write a single call on one of the page's globals, with arguments
 * serialized by call_script. All of them only return text; running it, and in the right order, is
 * up to the caller.
 */
#include "bridge/scripts.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"

namespace quillmark::bridge {
namespace {

// Pairs are applied in turn over the whole text, so a later placeholder is also found inside a
// value inserted earlier. A placeholder that does not occur is passed over.
std::string substitute(std::string_view source,
                       const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out(source);
    for (const auto& [placeholder, value] : values) {
        // The search resumes behind the inserted value, so a value containing its own placeholder
        // cannot loop forever. In "a@@X@@b" with "12" for "@@X@@", the match is at 1 and the next
        // search starts at 3.
        for (size_t at = out.find(placeholder); at != std::string::npos;
             at = out.find(placeholder, at + value.size())) {
            out.replace(at, placeholder.size(), value);
        }
    }
    return out;
}

// A JavaScript string literal for any text: JSON's escaping, which is valid JavaScript.
std::string literal(const std::string& text) {
    return to_json_text(nlohmann::json(text));
}

}  // namespace

// Shares its name with the three-argument overload in response.hpp, which settles a call. This
// half is given no invoke key; only the relay is. Both must get the same event name, or the relay
// would not hear the page's texts.
std::string channel_script() {
    return substitute(scripts::kIpcChannel, {{"@@CHANNEL_EVENT@@", std::string(kChannelEvent)}});
}

std::string channel_relay_script(const std::string& invoke_key) {
    return substitute(scripts::kChannelRelay,
                      {{"@@INVOKE_KEY@@", invoke_key},
                       {"@@INVOKE_KEY_FIELD@@", std::string(kInvokeKeyField)},
                       {"@@CHANNEL_EVENT@@", std::string(kChannelEvent)}});
}

// The handler name goes in unescaped, so it has to be text that can stand in the source as it is.
std::string link_activation_script(std::string_view handler, size_t longest_address) {
    return substitute(scripts::kLinkActivation,
                      {{"@@HANDLER@@", std::string(handler)},
                       {"@@LONGEST_ADDRESS@@", std::to_string(longest_address)}});
}

std::vector<std::string> bridge_scripts(const ScriptSettings& settings) {
    // Labels and pattern pass through literal(), which adds the quotes itself, so their
    // placeholders stand bare in the sources. The key goes in as it is: Z85 has no quote or
    // backslash, so a generated key cannot end a quoted string.
    return {
        std::string(scripts::kInit),
        substitute(scripts::kTransport,
                   {{"@@INVOKE_KEY@@", settings.invoke_key},
                    {"@@CALLBACK_HEADER_LOWER@@", ascii_lower(kCallbackHeader)},
                    {"@@ERROR_HEADER_LOWER@@", ascii_lower(kErrorHeader)},
                    {"@@INVOKE_KEY_HEADER_LOWER@@", ascii_lower(kInvokeKeyHeader)},
                    {"@@RESPONSE_HEADER@@", std::string(kResponseStatusHeader)}}),
        substitute(scripts::kMetadata, {{"@@WINDOW_LABEL@@", literal(settings.window_label)},
                                        {"@@WEBVIEW_LABEL@@", literal(settings.webview_label)}}),
        substitute(scripts::kCore,
                   {{"@@FREEZE_PROTOTYPE@@", settings.freeze_prototype ? "true" : "false"},
                    {"@@PATTERN@@", literal(settings.pattern)},
                    {"@@CHANNEL_FETCH_COMMAND@@", std::string(kChannelFetchCommand)},
                    {"@@CHANNEL_ID_HEADER@@", std::string(kChannelIdHeader)}}),
        std::string(scripts::kPath),
        std::string(scripts::kEvent),
        std::string(scripts::kWindowDrag),
    };
}

namespace {

// A call of a function of one of the page's globals, its arguments written as JSON.
std::string call_script(std::string_view global, std::string_view function,
                        const nlohmann::json& arguments) {
    // `arguments` must be an array, since the first and last characters are cut off unseen.
    // ["saved",4] becomes ("saved",4), and an empty array becomes ().
    std::string text = to_json_text(arguments);
    // The arguments' brackets become the call's parentheses.
    return "window." + std::string(global) + "." + std::string(function) + "(" +
           text.substr(1, text.size() - 2) + ")";
}

}  // namespace

std::string add_listener_script(const std::string& event, uint32_t id, const nlohmann::json& target,
                                uint32_t handler) {
    // `target` is nested as the JSON value it is, not as a string: event "saved", id 4, a null
    // target and handler 9 give addListener("saved",4,null,9).
    return call_script(kEventsGlobal, "addListener",
                       nlohmann::json::array({event, id, target, handler}));
}

std::string remove_listener_script(const std::string& event, uint32_t id) {
    return call_script(kEventsGlobal, "unregisterListener", nlohmann::json::array({event, id}));
}

std::string deliver_event_script(const std::string& event, const nlohmann::json& payload,
                                 const std::vector<uint32_t>& ids) {
    // The inner braces become an object because each entry is a pair starting with a string; `ids`
    // becomes an array. Event "saved" with a null payload for 3 and 5 gives
    // deliver({"event":"saved","payload":null},[3,5]).
    return call_script(kEventsGlobal, "deliver",
                       nlohmann::json::array({{{"event", event}, {"payload", payload}}, ids}));
}

std::string channel_data_script(uint32_t channel, uint64_t index) {
    // Goes to the bridge object, not to the events object the calls above use. It carries only
    // numbers, not the data: channel 3 and index 0 give __channelData(3,0).
    return call_script(kBridgeGlobal, "__channelData", nlohmann::json::array({channel, index}));
}

}  // namespace quillmark::bridge
