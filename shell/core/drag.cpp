/*
 * Translates a toolkit's drag data into what a page receives. paths_from_uri_list turns the
 * dragged text into local paths, which a DragEvent can carry; drag_event_name and drag_payload
 * then give the name and JSON for that event. The functions keep no state.
 */
#include "shell/core/drag.hpp"

#include <cmath>
#include <limits>

#include "base/url.hpp"
#include "shell/events.hpp"

namespace quillmark::shell {
namespace {

// The path of a file URI on this machine, or nothing.
std::optional<std::string> local_path(std::string_view uri) {
    auto url = parse_absolute_url(uri);
    if (!url || url->scheme != "file") return std::nullopt;
    if (url->has_authority && !url->host.empty() && url->host != "localhost") return std::nullopt;
    if (!url->userinfo.empty() || url->port || url->query || url->fragment) return std::nullopt;
    std::string path = percent_decode(url->path);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    while (!uri_list.empty()) {
        size_t end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        // The newline goes with its line: "a\r\nb" gives "a\r" and leaves "b". A last line without
        // one uses up the rest, which ends the loop.
        uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
        // Lines end in CR LF; some programs send LF alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = local_path(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

int32_t drag_coordinate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    // Limits are tested before the cast, because converting a double outside the integer's range
    // is undefined.
    if (value <= low) return std::numeric_limits<int32_t>::min();
    if (value >= high) return std::numeric_limits<int32_t>::max();
    // Cuts toward zero: 12.9 becomes 12 and -1.7 becomes -1.
    return static_cast<int32_t>(std::trunc(value));
}

std::string drag_event_name(DragEvent::Kind kind) {
    std::string name(kEventPrefix);
    switch (kind) {
        case DragEvent::Kind::Enter:
            return name + "drag-enter";
        case DragEvent::Kind::Over:
            return name + "drag-over";
        case DragEvent::Kind::Drop:
            return name + "drag-drop";
        case DragEvent::Kind::Leave:
            return name + "drag-leave";
    }
    return name;
}

nlohmann::json drag_payload(const DragEvent& event) {
    if (event.kind == DragEvent::Kind::Leave) return nullptr;
    nlohmann::json payload = {
        {"position", {{"x", drag_coordinate(event.x)}, {"y", drag_coordinate(event.y)}}}};
    if (event.kind == DragEvent::Kind::Over) return payload;
    nlohmann::json paths = nlohmann::json::array();
    for (const std::string& path : event.paths) paths.push_back(repair_utf8(path));
    payload["paths"] = std::move(paths);
    return payload;
}

}  // namespace quillmark::shell
