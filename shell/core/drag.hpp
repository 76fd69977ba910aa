#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// What the shell reports to a page when something is dragged onto its web view.
namespace quillmark::shell {

struct DragEvent {
    // A drag produces enter, any number of over, then drop or leave.
    enum class Kind { Enter, Over, Drop, Leave };

    Kind kind = Kind::Enter;
    // Enter and drop only: the absolute paths of the dragged files, in the drag's order.
    std::vector<std::string> paths;
    // Enter, over and drop: the pointer in the web view, from its top-left corner, in the
    // toolkit's logical pixels.
    double x = 0, y = 0;
};

// The absolute file-system paths of the local files a text/uri-list names, in its order.
// Anything that names no local file (another scheme, another host, a query, a fragment, a
// relative path, a NUL byte) is left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// A position as the page receives it: cut to a whole number and clamped to the range of a
// 32-bit signed integer; 0 for a value that is not a number.
int32_t drag_coordinate(double value);

// "quillmark://drag-enter" and so on.
std::string drag_event_name(DragEvent::Kind kind);

// The event's payload: {"paths", "position"} for enter and drop, {"position"} for over, null
// for leave. Paths that are not UTF-8 are repaired, so that the payload is always valid JSON.
nlohmann::json drag_payload(const DragEvent& event);

}  // namespace quillmark::shell
