/*
 * Works out folder paths from GLib's view of the user's environment. Base directories come from
 * one table keyed by number, and variable names are first mapped to those numbers, so both lookups
 * give the same folder. The paths are only put together here: nothing is created on disk or
 * checked for existence.
 */
#include "shell/core/user_folders.hpp"

#include <glib.h>

#include <utility>

namespace quillmark::shell::folders {

std::string app_data_directory(const std::string& identifier) {
    return std::string(g_get_user_data_dir()) + "/" + identifier;
}

std::string app_cache_directory(const std::string& identifier) {
    return std::string(g_get_user_cache_dir()) + "/" + identifier;
}

std::string app_config_directory(const std::string& identifier) {
    return std::string(g_get_user_config_dir()) + "/" + identifier;
}

namespace {

// Where a base directory lies: a user folder of the desktop, or a folder below an XDG base
// folder, named by the application when `own` is set.
struct BaseDirectory {
    // The number callers pass in; the table is searched for it, so gaps and order do not matter.
    int id;
    // When set, this decides the folder alone, and `base`, `own` and `suffix` are not read.
    std::optional<GUserDirectory> special;
    // Must not be null when `special` is empty, as it is then called without a check. Small
    // wrapper functions fill it, so GLib is asked at lookup time and the table can stay constexpr.
    const char* (*base)();
    bool own;
    // Added last, after the identifier if there is one, and so starts with its own slash or is
    // empty.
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
            // GLib gives null for a user folder that is not configured, and a std::string must not
            // be built from null.
            const char* folder = g_get_user_special_dir(*entry.special);
            return folder ? std::optional<std::string>(folder) : std::nullopt;
        }
        // For 17 and the identifier "demo", a state folder of "/home/u/.local/state" grows to
        // "/home/u/.local/state/demo" and then "/home/u/.local/state/demo/logs".
        std::string folder = entry.base();
        if (entry.own) folder += "/" + identifier;
        return folder + entry.suffix;
    }
    return std::nullopt;
}

std::optional<std::string> base_directory_variable(std::string_view name,
                                                   const std::string& identifier) {
    // The numbers must agree with kBaseDirectories. "RESOURCE" maps to 11, which has no row there,
    // so it gives nothing, just like an unknown name.
    static constexpr std::pair<std::string_view, int> kVariables[] = {
        {"AUDIO", 1},     {"CACHE", 2},    {"CONFIG", 3},     {"DATA", 4},     {"LOCALDATA", 5},
        {"DOCUMENT", 6},  {"DOWNLOAD", 7}, {"PICTURE", 8},    {"PUBLIC", 9},   {"VIDEO", 10},
        {"RESOURCE", 11}, {"TEMP", 12},    {"APPCONFIG", 13}, {"APPDATA", 14}, {"APPLOCALDATA", 15},
        {"APPCACHE", 16}, {"APPLOG", 17},  {"DESKTOP", 18},   {"EXE", 19},     {"FONT", 20},
        {"HOME", 21},     {"RUNTIME", 22}, {"TEMPLATE", 23},
    };
    for (const auto& [variable, directory] : kVariables) {
        // Names match exactly, in upper case and without the leading "$".
        if (variable == name) return base_directory(directory, identifier);
    }
    return std::nullopt;
}

}  // namespace quillmark::shell::folders
