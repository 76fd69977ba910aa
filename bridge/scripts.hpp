#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::bridge {

// The page-side sources, embedded from bridge/scripts at build time.
namespace scripts {
extern const std::string_view kIpcChannel;
extern const std::string_view kInit;
extern const std::string_view kTransport;
extern const std::string_view kMetadata;
extern const std::string_view kCore;
extern const std::string_view kPath;
extern const std::string_view kEvent;
extern const std::string_view kWindowDrag;
// Not part of every bridge: the opener plugin injects it when it intercepts link clicks.
extern const std::string_view kLinkInterceptor;
// Not part of the bridge: the GTK shell injects it in every frame, as it refuses downloads.
extern const std::string_view kDownloadRefusal;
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

}  // namespace quillmark::bridge
