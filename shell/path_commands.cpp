/*
 * Works on paths as text and looks up the user's standard folders through GLib. join() and
 * resolve() assemble one string from their parts and leave `.`, `..` and repeated slashes to
 * normalize(); dirname() and basename() cut at the last slash instead, and extname() works on what
 * basename() returns. Folders are found by number in one table, and base_directory_variable()
 * first turns a name into such a number. Symbolic links are not followed, so `..` removes a name
 * and nothing more.
 */
#include "shell/path_commands.hpp"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <utility>

namespace quillmark::shell::path {
namespace {

// Keeps the last character, so "///" becomes "/" and the root is not lost; an empty path stays
// empty.
std::string_view trim_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Works on a stack of segments: "a//b/../c/" pushes `a` and `b`, pops `b` at the `..`, pushes `c`,
// and gives "a/c/" because a trailing slash is kept.
std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = is_absolute(path);
    bool trailing = path.back() == '/';
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // A `..` with nothing to remove is kept in a relative path, so "../../a" stays as it
            // is, and dropped in an absolute one, so "/.." is "/".
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    if (out.empty()) return absolute ? "/" : ".";
    if (trailing && out != "/") out += '/';
    return out;
}

// A part with a leading slash does not start over: "a" and "/b" give "a/b". With no parts, or only
// empty ones, the result is ".".
std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts) {
    std::string resolved;
    // Goes from the last part to the first and stops once the path is absolute: "/a", "/b", "../c"
    // build "/b/../c", which becomes "/c", and "/a" is not looked at.
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
    }
    if (!is_absolute(resolved)) {
        char cwd[PATH_MAX];
        // When the working directory cannot be read, or does not fit the buffer, the root stands
        // in for it.
        std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        resolved = resolved.empty() ? base : base + "/" + resolved;
    }
    std::string out = normalize(resolved);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    path = trim_trailing_slashes(path);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Repeated slashes before the last name go too: "a//b" gives "a". An empty head means the name
    // lay directly below the root.
    std::string_view head = trim_trailing_slashes(path.substr(0, slash));
    return head.empty() ? "/" : std::string(head);
}

std::string basename(std::string_view path, const std::optional<std::string>& extension) {
    path = trim_trailing_slashes(path);
    if (path == "/") return "";
    auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // The name must be longer than the extension, so ".txt" without ".txt" stays ".txt" rather
    // than becoming empty.
    if (extension && !extension->empty() && name.size() > extension->size() &&
        name.ends_with(*extension)) {
        name.resize(name.size() - extension->size());
    }
    return name;
}

std::string extname(std::string_view path) {
    std::string name = basename(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

std::string app_data_directory(const std::string& identifier) {
    return std::string(g_get_user_data_dir()) + "/" + identifier;
}

std::string app_cache_directory(const std::string& identifier) {
    return std::string(g_get_user_cache_dir()) + "/" + identifier;
}

namespace {

// Where a base directory lies: a user folder of the desktop, or a folder below an XDG base
// folder, named by the application when `own` is set.
struct BaseDirectory {
    int id;
    // When set, base_directory() answers from it alone and `base` is null.
    std::optional<GUserDirectory> special;
    const char* (*base)();
    bool own;
    // Follows the identifier where there is one, so entry 17 ends in the identifier and then
    // "/logs".
    const char* suffix;
};

const char* home() {
    return g_get_home_dir();
}
const char* data() {
    return g_get_user_data_dir();
}
const char* cache() {
    return g_get_user_cache_dir();
}
const char* configuration() {
    return g_get_user_config_dir();
}
const char* state() {
    return g_get_user_state_dir();
}
const char* runtime() {
    return g_get_user_runtime_dir();
}
const char* temporary() {
    return g_get_tmp_dir();
}

// 11 (resources) has no folder: everything is compiled in.
constexpr BaseDirectory kBaseDirectories[] = {
    {1, G_USER_DIRECTORY_MUSIC, nullptr, false, ""},
    {2, std::nullopt, cache, false, ""},
    {3, std::nullopt, configuration, false, ""},
    {4, std::nullopt, data, false, ""},
    {5, std::nullopt, data, false, ""},
    {6, G_USER_DIRECTORY_DOCUMENTS, nullptr, false, ""},
    {7, G_USER_DIRECTORY_DOWNLOAD, nullptr, false, ""},
    {8, G_USER_DIRECTORY_PICTURES, nullptr, false, ""},
    {9, G_USER_DIRECTORY_PUBLIC_SHARE, nullptr, false, ""},
    {10, G_USER_DIRECTORY_VIDEOS, nullptr, false, ""},
    {12, std::nullopt, temporary, false, ""},
    {13, std::nullopt, configuration, true, ""},
    {14, std::nullopt, data, true, ""},
    {15, std::nullopt, data, true, ""},
    {16, std::nullopt, cache, true, ""},
    {17, std::nullopt, state, true, "/logs"},
    {18, G_USER_DIRECTORY_DESKTOP, nullptr, false, ""},
    {19, std::nullopt, home, false, "/.local/bin"},
    {20, std::nullopt, data, false, "/fonts"},
    {21, std::nullopt, home, false, ""},
    {22, std::nullopt, runtime, false, ""},
    {23, G_USER_DIRECTORY_TEMPLATES, nullptr, false, ""},
};

}  // namespace

std::optional<std::string> base_directory(int directory, const std::string& identifier) {
    for (const BaseDirectory& entry : kBaseDirectories) {
        if (entry.id != directory) continue;
        if (entry.special) {
            const char* folder = g_get_user_special_dir(*entry.special);
            // GLib gives null for a user folder that is not set up, and a string cannot be built
            // from null.
            return folder ? std::optional<std::string>(folder) : std::nullopt;
        }
        std::string folder = entry.base();
        if (entry.own) folder += "/" + identifier;
        return folder + entry.suffix;
    }
    return std::nullopt;
}

std::optional<std::string> base_directory_variable(std::string_view name,
                                                   const std::string& identifier) {
    static constexpr std::pair<std::string_view, int> kVariables[] = {
        {"AUDIO", 1},     {"CACHE", 2},    {"CONFIG", 3},     {"DATA", 4},     {"LOCALDATA", 5},
        {"DOCUMENT", 6},  {"DOWNLOAD", 7}, {"PICTURE", 8},    {"PUBLIC", 9},   {"VIDEO", 10},
        {"RESOURCE", 11}, {"TEMP", 12},    {"APPCONFIG", 13}, {"APPDATA", 14}, {"APPLOCALDATA", 15},
        {"APPCACHE", 16}, {"APPLOG", 17},  {"DESKTOP", 18},   {"EXE", 19},     {"FONT", 20},
        {"HOME", 21},     {"RUNTIME", 22}, {"TEMPLATE", 23},
    };
    // The name is compared exactly, in upper case and without the `$`. "RESOURCE" matches but
    // yields nothing, because 11 is not in the folder table.
    for (const auto& [variable, directory] : kVariables) {
        if (variable == name) return base_directory(directory, identifier);
    }
    return std::nullopt;
}

}  // namespace quillmark::shell::path
