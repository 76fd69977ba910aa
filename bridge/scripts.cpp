#include "bridge/scripts.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"

namespace quillmark::bridge {
namespace {

std::string substitute(std::string_view source,
                       const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out(source);
    for (const auto& [placeholder, value] : values) {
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

std::vector<std::string> bridge_scripts(const ScriptSettings& settings) {
    return {
        std::string(scripts::kInit),
        substitute(scripts::kTransport,
                   {{"@@INVOKE_KEY@@", settings.invoke_key},
                    {"@@INVOKE_KEY_FIELD@@", std::string(kInvokeKeyField)},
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

}  // namespace quillmark::bridge
