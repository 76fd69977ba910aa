#pragma once

#include <optional>
#include <string>
#include <string_view>

// The user's folders as the path plugin and the opener's scopes name them, and the folders where
// the web views keep what they store.
namespace quillmark::shell::folders {

// The folder of a base directory by its number (1 audio ... 23 templates; 13 to 17 are the
// application's own folders, named by its identifier). Nothing for an unknown number.
std::optional<std::string> base_directory(int directory, const std::string& identifier);

// The folder that a base-directory variable names ("HOME", "APPDATA", "DOWNLOAD"..., written
// "$HOME" at the start of a path pattern), from the same table. Nothing for an unknown name or a
// folder that does not exist here.
std::optional<std::string> base_directory_variable(std::string_view name,
                                                   const std::string& identifier);

// The application's own data and cache folders, where the web views keep what they store.
std::string app_data_directory(const std::string& identifier);
std::string app_cache_directory(const std::string& identifier);
// The application's own configuration folder, where it keeps its main window's state.
std::string app_config_directory(const std::string& identifier);

}  // namespace quillmark::shell::folders
