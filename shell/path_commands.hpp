#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// POSIX path operations for the path plugin, with the usual semantics of script runtimes:
// join("a", "../b") is "b", dirname("/a/b/") is "/a", extname(".profile") is "".
namespace quillmark::shell::path {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts);
std::string dirname(std::string_view path);
std::string basename(std::string_view path,
                     const std::optional<std::string>& extension = std::nullopt);
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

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

}  // namespace quillmark::shell::path
